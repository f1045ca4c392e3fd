#include "CardProcessor.h"

#include "Sha1.h"

#include <algorithm>
#include <stdexcept>

namespace simcard {
namespace {

constexpr std::uint8_t CLA_ISO = 0x00;
constexpr std::uint8_t CLA_PROPRIETARY = 0x80;
constexpr std::uint8_t INS_SELECT = 0xA4;
constexpr std::uint8_t INS_READ_BINARY = 0xB0;
constexpr std::uint8_t INS_UPDATE_BINARY = 0xD6;
constexpr std::uint8_t INS_HASH_OR_PSO = 0x2A;
constexpr std::size_t SIGNATURE_SIZE = 128;

constexpr std::uint16_t parameters(const Command& command)
{
    return static_cast<std::uint16_t>(command.p1 << 8 | command.p2);
}

Response status(std::uint16_t sw)
{
    return {{}, sw};
}

// Status of an access to length bytes at the command's offset, or nothing when it fits.
std::optional<std::uint16_t> accessOutsideFile(const Command& command, const Bytes& file, std::size_t length)
{
    const std::size_t offset = parameters(command);
    if (offset >= file.size()) {
        return sw::OFFSET_OUTSIDE_EF;
    }
    if (offset + length > file.size()) {
        return sw::WRONG_LENGTH;
    }
    return std::nullopt;
}

} // namespace

CardProcessor::CardProcessor(Selection selection)
    : files(masterFileContents(), tachographFileContents(pki.cardCertificate(), pki.memberStateCertificate()), selection)
{
}

void CardProcessor::personalise(std::uint16_t fid, std::size_t offset, const Bytes& bytes)
{
    Bytes& content = files.content(fid);
    if (offset + bytes.size() > content.size()) {
        throw std::out_of_range("simcard::CardProcessor::personalise(): beyond the end of the EF");
    }
    std::copy(bytes.begin(), bytes.end(), content.begin() + static_cast<std::ptrdiff_t>(offset));
}

Response CardProcessor::process(const Command& command)
{
    if (command.cla != CLA_ISO && command.cla != CLA_PROPRIETARY) {
        return status(sw::CLA_NOT_SUPPORTED);
    }
    switch (command.ins) {
    case INS_HASH_OR_PSO:
        return dispatchSecurityCommand(command);
    case INS_SELECT:
        return withClass(CLA_ISO, command, &CardProcessor::select);
    case INS_READ_BINARY:
        return withClass(CLA_ISO, command, &CardProcessor::readBinary);
    case INS_UPDATE_BINARY:
        return withClass(CLA_ISO, command, &CardProcessor::updateBinary);
    default:
        return status(sw::INS_NOT_SUPPORTED);
    }
}

Response CardProcessor::withClass(std::uint8_t cla, const Command& command, Handler handler)
{
    return command.cla == cla ? (this->*handler)(command) : status(sw::CLA_NOT_SUPPORTED);
}

Response CardProcessor::dispatchSecurityCommand(const Command& command)
{
    constexpr std::uint16_t HASH_OF_FILE = 0x9000;
    constexpr std::uint16_t DIGITAL_SIGNATURE = 0x9E9A;
    switch (parameters(command)) {
    case HASH_OF_FILE:
        return withClass(CLA_PROPRIETARY, command, &CardProcessor::performHashOfFile);
    case DIGITAL_SIGNATURE:
        return withClass(CLA_ISO, command, &CardProcessor::computeDigitalSignature);
    default:
        return status(sw::INCORRECT_P1_P2);
    }
}

Response CardProcessor::select(const Command& command)
{
    constexpr std::uint8_t MASTER_FILE = 0x00;
    constexpr std::uint8_t EF_UNDER_CURRENT_DF = 0x02;
    constexpr std::uint8_t BY_NAME = 0x04;
    constexpr std::uint8_t NO_RESPONSE_DATA = 0x0C;
    if (command.p1 == MASTER_FILE && (command.p2 == 0x00 || command.p2 == NO_RESPONSE_DATA)) {
        return selectMasterFile(command);
    }
    if (command.p2 != NO_RESPONSE_DATA) {
        return status(sw::INCORRECT_P1_P2);
    }
    switch (command.p1) {
    case BY_NAME:
        return selectByName(command);
    case EF_UNDER_CURRENT_DF:
        return selectElementaryFile(command);
    default:
        return status(sw::INCORRECT_P1_P2);
    }
}

Response CardProcessor::selectMasterFile(const Command& command)
{
    if (!command.data.empty() && command.data != Bytes{0x3F, 0x00}) {
        return status(sw::FILE_NOT_FOUND);
    }
    files.selectMasterFile();
    return status(sw::OK);
}

Response CardProcessor::selectByName(const Command& command)
{
    if (!files.selectApplication(command.data)) {
        return status(sw::FILE_NOT_FOUND);
    }
    storedHash.reset();
    return status(sw::OK);
}

Response CardProcessor::selectElementaryFile(const Command& command)
{
    if (command.data.size() != 2) {
        return status(sw::WRONG_LENGTH);
    }
    const auto fid = static_cast<std::uint16_t>(command.data[0] << 8 | command.data[1]);
    return status(files.selectElementaryFile(fid) ? sw::OK : sw::FILE_NOT_FOUND);
}

Response CardProcessor::readBinary(const Command& command)
{
    if (!command.le || !command.data.empty()) {
        return status(sw::WRONG_LENGTH);
    }
    const Bytes* file = files.currentFile();
    if (file == nullptr) {
        return status(sw::NO_CURRENT_EF);
    }
    if (const auto refusal = accessOutsideFile(command, *file, *command.le)) {
        return status(*refusal);
    }
    const auto begin = file->begin() + parameters(command);
    return {Bytes(begin, begin + static_cast<std::ptrdiff_t>(*command.le)), sw::OK};
}

Response CardProcessor::updateBinary(const Command& command)
{
    if (command.data.empty() || command.le) {
        return status(sw::WRONG_LENGTH);
    }
    Bytes* file = files.currentFile();
    if (file == nullptr) {
        return status(sw::NO_CURRENT_EF);
    }
    if (const auto refusal = accessOutsideFile(command, *file, command.data.size())) {
        return status(*refusal);
    }
    std::ranges::copy(command.data, file->begin() + parameters(command));
    return status(sw::OK);
}

Response CardProcessor::performHashOfFile(const Command& command)
{
    if (!command.data.empty() || command.le) {
        return status(sw::WRONG_LENGTH);
    }
    const Bytes* file = files.currentFile();
    if (file == nullptr) {
        return status(sw::NO_CURRENT_EF);
    }
    storedHash = sha1(*file);
    return status(sw::OK);
}

Response CardProcessor::computeDigitalSignature(const Command& command)
{
    const bool asksForSignature = command.le == SIGNATURE_SIZE || command.le == 256;
    if (!command.data.empty() || !asksForSignature) {
        return status(sw::WRONG_LENGTH);
    }
    if (!storedHash) {
        return status(sw::CONDITIONS_NOT_SATISFIED);
    }
    return {pki.cardKey().signSha1Hash(*storedHash), sw::OK};
}

} // namespace simcard
