// Second-generation certificates decoded, and offered as trust anchors, from arbitrary bytes:
// what a download file holds is not to be trusted to be well formed.
#include <span>

#include "FuzzInput.h"
#include "ddd/Gen2Certificate.h"
#include "ddd/Gen2TrustAnchor.h"

namespace {

constexpr std::size_t KEY_REFERENCE_SIZE = 8;
constexpr std::size_t AUTHORISATION_SIZE = 7;

void checkDecoded(std::span<const std::uint8_t> input)
{
    const auto certificate = ddd::parseGen2Certificate(input);
    FUZZ_CHECK(certificate.curve != nullptr);
    FUZZ_CHECK(certificate.publicPoint.size() == certificate.curve->pointSize());
    FUZZ_CHECK(certificate.authorityReference.size() == KEY_REFERENCE_SIZE);
    FUZZ_CHECK(certificate.holderReference.size() == KEY_REFERENCE_SIZE);
    FUZZ_CHECK(certificate.holderAuthorisation.size() == AUTHORISATION_SIZE);
    FUZZ_CHECK(certificate.signedBody.size() + certificate.signature.size() < input.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    try {
        checkDecoded(input);
        ddd::Gen2TrustAnchor::fromCertificate(input);
    } catch (const ddd::InvalidCertificate&) {
    }
    return 0;
}
