/*
 * Checks second-generation file signatures chunk by chunk as a download arrives. add parses a
 * chunk into records and feeds each to KnownSignatures::take. Across calls, take keeps the
 * card-sign key from C101 and the last unsigned file with its fid, and stores each verified
 * pairing as an outcome. outcome later finds a stored result by exact match.
 */
#include "verifier/EarlySignatures.h"

#include "verifier/verifyDownload.h"

#include "CheckFailed.h"
#include "CvCertificate.h"
#include "KnownSignatures.h"
#include "OpenSslStart.h"

#include <algorithm>

namespace merlocard::verifier {
namespace {

constexpr std::uint16_t CARD_SIGN_CERTIFICATE = 0xC101;

std::optional<EcKey> keyOfCertificate(ByteView encoded)
{
    // A certificate that fails to decode, or whose point is off its curve, yields no key rather
    // than an error.
    try {
        return gen2::keyOf(gen2::decodeCertificate(encoded));
    } catch (const CheckFailed&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<bool> KnownSignatures::outcome(const EcKey& key, ByteView data, ByteView signature) const
{
    // A stored outcome matches only when curve, point, signature and data are all equal.
    const auto same = [&](const Outcome& known) {
        return known.curve == &key.curve() && std::ranges::equal(known.signature, signature)
            && std::ranges::equal(known.point, key.point()) && std::ranges::equal(known.data, data);
    };
    const auto found = std::ranges::find_if(outcomes, same);
    return found == outcomes.end() ? std::nullopt : std::optional<bool>(found->holds);
}

void KnownSignatures::take(const Record& record)
{
    if (record.application() != Application::G2) {
        return;
    }
    if (!record.isSignature()) {
        if (record.fid == CARD_SIGN_CERTIFICATE) {
            // A new C101 replaces the key, or clears it when it does not decode.
            cardSignKey = keyOfCertificate(record.value);
        }
        pendingFid = record.fid;
        pendingValue.assign(record.value.begin(), record.value.end());
        return;
    }
    // A signature counts only directly after the file of the same fid. The pending fid is dropped
    // either way, so a second signature for one file is ignored.
    const bool follows = pendingFid == record.fid;
    pendingFid.reset();
    if (!follows || !cardSignKey || record.value.size() != cardSignKey->curve().signatureSize()) {
        return;
    }
    const bool holds = cardSignKey->verifies(pendingValue, record.value);
    outcomes.push_back({&cardSignKey->curve(), Bytes(cardSignKey->point().begin(), cardSignKey->point().end()),
                        std::move(pendingValue), Bytes(record.value.begin(), record.value.end()), holds});
    pendingValue.clear();
}

EarlySignatures::EarlySignatures() : state(std::make_unique<KnownSignatures>()) {}
EarlySignatures::~EarlySignatures() = default;
EarlySignatures::EarlySignatures(EarlySignatures&&) noexcept = default;
EarlySignatures& EarlySignatures::operator=(EarlySignatures&&) noexcept = default;

void EarlySignatures::add(std::span<const std::uint8_t> records)
{
    openssl::start();
    std::vector<Record> read;
    try {
        read = readRecords(records);
    } catch (const UnreadableDownload&) {
        // An unreadable chunk breaks the file-then-signature order, so a signature in the next
        // chunk must not pair with the file before it.
        state->pendingFid.reset();
        return;
    }
    for (const Record& record : read) {
        state->take(record);
    }
}

std::size_t EarlySignatures::checked() const
{
    return state->outcomes.size();
}

} // namespace merlocard::verifier
