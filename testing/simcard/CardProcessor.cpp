/*
 * Interprets command APDUs for the simulated card against a FileSystem that holds the MF, DF
 * Tachograph and, for a profile other than G1, DF Tachograph_G2. process first checks the class
 * byte, then routes by instruction to the select, read, update, hash or sign handlers, and
 * withClass refuses a class that a handler does not accept. Hashing stores a digest in storedHash,
 * which a later digital-signature command signs with the signer of the current DF; any selection
 * of the MF or of an application clears it. The constructor personalises the generated file
 * contents from Options once the file system exists.
 */
#include "CardProcessor.h"

#include "ByteWriter.h"
#include "RecordFiles.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace simcard {
namespace {

constexpr std::uint8_t CLA_ISO = 0x00;
constexpr std::uint8_t CLA_PROPRIETARY = 0x80;
constexpr std::uint8_t INS_SELECT = 0xA4;
constexpr std::uint8_t INS_READ_BINARY = 0xB0;
constexpr std::uint8_t INS_UPDATE_BINARY = 0xD6;
constexpr std::uint8_t INS_HASH_OR_PSO = 0x2A;
// The names under which the two applications are registered, matched by SELECT by name.
const Bytes TACHOGRAPH_AID{0xFF, 'T', 'A', 'C', 'H', 'O'};
const Bytes TACHOGRAPH_G2_AID{0xFF, 'S', 'M', 'R', 'D', 'T'};
// A signature request may give Le 256 as well as the signer's exact signature size.
constexpr std::size_t LE_256 = 256;

// P1 and P2 read as one big-endian number: the offset for READ and UPDATE BINARY (P1 00, P2 10
// gives 16), or the 9000 and 9E9A selector of the security commands.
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
    // The offset check comes first. For a 100-byte file, offset 100 gives OFFSET_OUTSIDE_EF,
    // offset 90 with length 20 gives WRONG_LENGTH, and offset 90 with length 10 fits.
    const std::size_t offset = parameters(command);
    if (offset >= file.size()) {
        return sw::OFFSET_OUTSIDE_EF;
    }
    if (offset + length > file.size()) {
        return sw::WRONG_LENGTH;
    }
    return std::nullopt;
}

std::optional<G2CardPki> g2PkiOf(const Options& options)
{
    // Only the G1 profile goes without a second-generation PKI; the curve and link options are
    // passed on to it.
    if (options.profile == Profile::G1) {
        return std::nullopt;
    }
    return G2CardPki(options.curve, options.link);
}

// DF Tachograph is always present. DF Tachograph_G2 is added only when a second-generation PKI
// exists, and its certificate EFs come from that PKI.
std::vector<Application> applications(Profile profile, const CardPki& pki, const std::optional<G2CardPki>& g2Pki)
{
    std::vector<Application> all{
        {Df::TACHOGRAPH, TACHOGRAPH_AID, tachographFileContents(pki.cardCertificate(), pki.memberStateCertificate())}};
    if (g2Pki) {
        all.push_back({Df::TACHOGRAPH_G2, TACHOGRAPH_G2_AID, tachographG2FileContents(profile, g2Pki->certificateFiles())});
    }
    return all;
}

} // namespace

// files is built from pki and g2Pki, and the signers from their keys, so those members must be
// declared, and therefore initialised, first. g2Signer stays null for a G1 card.
CardProcessor::CardProcessor(const Options& options)
    : pki(options.g1Root)
    , g2Pki(g2PkiOf(options))
    , files(masterFileContents(), applications(options.profile, pki, g2Pki), options.selection)
    , signer(rsaSha1Signer(pki.cardKey()))
    , g2Signer(g2Pki ? ecdsaSigner(g2Pki->cardSignKey()) : nullptr)
    , spoiledSignature(options.spoiledSignature)
    , unhashableFile(options.unhashableFile)
{
    // Personalisation overwrites generated contents in place, so any option left empty keeps the
    // generated data.
    personaliseNames(options);
    personaliseCardNumber(options);
    personaliseDates(options);
    personaliseActivityDays(options);
}

// Both applications' identification files carry the holder's data; they must agree.
void CardProcessor::writeIdentificationField(std::size_t offset, const Bytes& field)
{
    // EF Identification. The field is written in each DF that has this file, so on a
    // second-generation card both copies stay equal.
    constexpr std::uint16_t IDENTIFICATION = 0x0520;
    for (const Df df : {Df::TACHOGRAPH, Df::TACHOGRAPH_G2}) {
        if (files.contains(df, IDENTIFICATION)) {
            std::ranges::copy(field, files.content(df, IDENTIFICATION).begin() + static_cast<std::ptrdiff_t>(offset));
        }
    }
}

// The names: the code page byte, then 35 bytes.
void CardProcessor::personaliseNames(const Options& options)
{
    // The surname field starts at 65 and the first names at 101. Each field is 36 bytes (code page
    // plus 35), so 65 + 36 = 101 and the two fields are adjacent.
    constexpr std::size_t NAME_WIDTH = 35;
    const std::pair<std::size_t, const std::optional<HolderName>*> fields[] = {{65, &options.surname},
                                                                              {101, &options.firstNames}};
    for (const auto& [offset, name] : fields) {
        if (!*name) {
            continue;
        }
        // Longer names are refused rather than cut. Shorter names are space-padded: a 5-byte name
        // fills bytes 1 to 5, and bytes 6 to 35 stay spaces.
        if ((*name)->name.size() > NAME_WIDTH) {
            throw std::invalid_argument("simcard::Options: a holder name has at most 35 bytes");
        }
        Bytes field(1 + NAME_WIDTH, ' ');
        field.front() = (*name)->codePage;
        std::ranges::copy((*name)->name, field.begin() + 1);
        writeIdentificationField(offset, field);
    }
}

// The card number, after the issuing nation.
void CardProcessor::personaliseCardNumber(const Options& options)
{
    // Byte 0 holds the issuing nation and is left as generated.
    constexpr std::size_t OFFSET = 1;
    constexpr std::size_t WIDTH = 16;
    if (!options.cardNumber) {
        return;
    }
    const std::string& number = *options.cardNumber;
    // The number must be exactly 16 characters, each from 0x20 to 0x7E. Anything else throws
    // before any file is changed.
    if (number.size() != WIDTH || !std::ranges::all_of(number, [](char c) { return c >= 0x20 && c <= 0x7E; })) {
        throw std::invalid_argument("simcard::Options: a card number is 16 printable ASCII characters");
    }
    writeIdentificationField(OFFSET, Bytes(number.begin(), number.end()));
}

void CardProcessor::personaliseDates(const Options& options)
{
    constexpr std::size_t EXPIRY_DATE_OFFSET = 61;
    constexpr std::uint16_t CARD_DOWNLOAD = 0x050E;
    // Turns a card time into its 4-byte field through ByteWriter::u32.
    const auto cardTime = [](std::uint32_t time) {
        ByteWriter writer;
        writer.u32(time);
        return writer.take();
    };
    // The expiry date goes into both identification files. Each download stamp goes only to its
    // own DF, so the two DFs can show different last downloads.
    if (options.expiryDate) {
        writeIdentificationField(EXPIRY_DATE_OFFSET, cardTime(*options.expiryDate));
    }
    const std::pair<Df, const std::optional<std::uint32_t>*> stamps[] = {{Df::TACHOGRAPH, &options.lastDownload},
                                                                        {Df::TACHOGRAPH_G2, &options.g2LastDownload}};
    for (const auto& [df, stamp] : stamps) {
        // On a G1 card the G2 stamp is ignored, because that DF does not exist.
        if (*stamp && files.contains(df, CARD_DOWNLOAD)) {
            files.content(df, CARD_DOWNLOAD) = cardTime(**stamp);
        }
    }
}

void CardProcessor::personaliseActivityDays(const Options& options)
{
    constexpr std::uint16_t DRIVER_ACTIVITY_DATA = 0x0504;
    // The file begins with 4 bytes of pointers, so the length of the activity area is taken as the
    // current size minus 4 (13780 gives 13776).
    constexpr std::size_t POINTERS_SIZE = 4;
    if (!options.activityDays) {
        return;
    }
    for (const Df df : {Df::TACHOGRAPH, Df::TACHOGRAPH_G2}) {
        if (files.contains(df, DRIVER_ACTIVITY_DATA)) {
            Bytes& content = files.content(df, DRIVER_ACTIVITY_DATA);
            // Both DFs get activities regenerated from the same firstDay and count.
            content = activitiesFile(static_cast<std::uint16_t>(content.size() - POINTERS_SIZE),
                                     options.activityDays->firstDay, options.activityDays->count);
        }
    }
}

const Bytes& CardProcessor::fileContent(std::uint16_t fid) const
{
    // A FID that is not in the MF is looked up in DF Tachograph, never in Tachograph_G2;
    // g2FileContent serves that DF.
    return files.content(files.contains(Df::MASTER, fid) ? Df::MASTER : Df::TACHOGRAPH, fid);
}

Bytes CardProcessor::g2PublicKeyDer() const
{
    // A G1 card throws here rather than returning an empty key.
    if (!g2Pki) {
        throw std::logic_error("simcard: a first-generation card has no Card_Sign key");
    }
    return g2Pki->cardSignKey().publicKeyDer();
}

Response CardProcessor::process(const Command& command)
{
    // The class is checked before the instruction, so an unknown instruction under class 84
    // answers CLA_NOT_SUPPORTED, not INS_NOT_SUPPORTED.
    if (command.cla != CLA_ISO && command.cla != CLA_PROPRIETARY) {
        return status(sw::CLA_NOT_SUPPORTED);
    }
    switch (command.ins) {
    // INS 2A carries both PERFORM HASH OF FILE and COMPUTE DIGITAL SIGNATURE; P1-P2 tells them
    // apart.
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
    // Runs the member handler only when the command's class equals the one required; otherwise
    // answers CLA_NOT_SUPPORTED.
    return command.cla == cla ? (this->*handler)(command) : status(sw::CLA_NOT_SUPPORTED);
}

Response CardProcessor::dispatchSecurityCommand(const Command& command)
{
    constexpr std::uint16_t HASH_OF_FILE = 0x9000;
    constexpr std::uint16_t DIGITAL_SIGNATURE = 0x9E9A;
    // Hash of file requires class 80 and the signature requires class 00. Any other P1-P2 gives
    // INCORRECT_P1_P2 whatever the class.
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
    // MF selection is tried first and accepts P2 00 or 0C. Every other selection must ask for no
    // response data (P2 0C).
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
    // Empty data or the FID 3F00 selects the MF; any other data gives FILE_NOT_FOUND.
    if (!command.data.empty() && command.data != Bytes{0x3F, 0x00}) {
        return status(sw::FILE_NOT_FOUND);
    }
    files.selectMasterFile();
    // Changing DF drops any pending hash, so a hash is never signed with another DF's key.
    storedHash.reset();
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
    // The two data bytes form the FID big-endian, so 05 20 gives 0x0520. No hash is dropped here,
    // so a stored hash survives selecting another EF in the same DF.
    const auto fid = static_cast<std::uint16_t>(command.data[0] << 8 | command.data[1]);
    return status(files.selectElementaryFile(fid) ? sw::OK : sw::FILE_NOT_FOUND);
}

Response CardProcessor::readBinary(const Command& command)
{
    // READ BINARY needs an Le and no data. Exactly Le bytes are returned, never fewer.
    if (!command.le || !command.data.empty()) {
        return status(sw::WRONG_LENGTH);
    }
    const CardFile* file = files.currentFile();
    if (file == nullptr) {
        return status(sw::NO_CURRENT_EF);
    }
    // Files that need secure messaging are refused for reading as well as for writing.
    if (!file->plainAccess) {
        return status(sw::SECURITY_STATUS_NOT_SATISFIED);
    }
    if (const auto refusal = accessOutsideFile(command, file->content, *command.le)) {
        return status(*refusal);
    }
    // accessOutsideFile has already confirmed that offset plus Le lies within the content, so this
    // copy stays in range.
    const auto begin = file->content.begin() + parameters(command);
    return {Bytes(begin, begin + static_cast<std::ptrdiff_t>(*command.le)), sw::OK};
}

Response CardProcessor::updateBinary(const Command& command)
{
    // UPDATE BINARY needs data and no Le. It overwrites bytes within the file and never grows it.
    if (command.data.empty() || command.le) {
        return status(sw::WRONG_LENGTH);
    }
    CardFile* file = files.currentFile();
    if (file == nullptr) {
        return status(sw::NO_CURRENT_EF);
    }
    if (!file->plainAccess) {
        return status(sw::SECURITY_STATUS_NOT_SATISFIED);
    }
    if (const auto refusal = accessOutsideFile(command, file->content, command.data.size())) {
        return status(*refusal);
    }
    std::ranges::copy(command.data, file->content.begin() + parameters(command));
    return status(sw::OK);
}

Response CardProcessor::performHashOfFile(const Command& command)
{
    if (!command.data.empty() || command.le) {
        return status(sw::WRONG_LENGTH);
    }
    const CardFile* file = files.currentFile();
    if (file == nullptr) {
        return status(sw::NO_CURRENT_EF);
    }
    // The configured unhashable file fails only in DF Tachograph. It also drops any earlier hash,
    // so a following signature gets CONDITIONS_NOT_SATISFIED.
    if (files.currentDf() == Df::TACHOGRAPH && unhashableFile && files.currentFileId() == unhashableFile) {
        storedHash.reset();
        return status(sw::CONDITIONS_NOT_SATISFIED);
    }
    // The hash algorithm follows the current DF: the RSA-SHA1 signer in DF Tachograph, the ECDSA
    // signer in DF Tachograph_G2.
    storedHash = signerOfCurrentDf().hash(file->content);
    return status(sw::OK);
}

Response CardProcessor::computeDigitalSignature(const Command& command)
{
    const FileSigner& dfSigner = signerOfCurrentDf();
    // Le must equal the signer's signature size or be 256, and the data field must be empty.
    const bool asksForSignature = command.le == dfSigner.signatureSize() || command.le == LE_256;
    if (!command.data.empty() || !asksForSignature) {
        return status(sw::WRONG_LENGTH);
    }
    // Signing leaves storedHash in place, so the same hash can be signed again.
    if (!storedHash) {
        return status(sw::CONDITIONS_NOT_SATISFIED);
    }
    return {spoilIfChosen(dfSigner.signHash(*storedHash)), sw::OK};
}

Bytes CardProcessor::spoilIfChosen(Bytes signature)
{
    const bool inG2 = files.currentDf() == Df::TACHOGRAPH_G2;
    // Signatures are counted per DF starting from 1, including this one. Only the matching number
    // in the chosen application gets its last byte inverted, so number 2 spoils the second
    // signature of that DF and no other.
    const std::size_t number = ++(inG2 ? g2Signatures : signatures);
    const CardApplication application = inG2 ? CardApplication::TACHOGRAPH_G2 : CardApplication::TACHOGRAPH;
    if (spoiledSignature && spoiledSignature->application == application && spoiledSignature->number == number) {
        signature.back() ^= 0xFF;
    }
    return signature;
}

// The stored hash is dropped on every DF selection, so the DF that signs is the one that hashed.
const FileSigner& CardProcessor::signerOfCurrentDf() const
{
    // g2Signer is set whenever DF Tachograph_G2 can be current, because that DF exists only when a
    // second-generation PKI does.
    return files.currentDf() == Df::TACHOGRAPH_G2 ? *g2Signer : *signer;
}

} // namespace simcard
