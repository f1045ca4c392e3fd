/*
 * Sends ISO/IEC 7816-4 SELECT and UPDATE BINARY commands, and reads through zizu_rav::readBinary,
 * turning any status other than 90 00 into a std::runtime_error whose message names the public
 * function. Each public function takes the caller's TransactionGuard only to require that one is
 * held; none reads it. The IfPresent variants test for 6A 82 before the shared error check, so
 * only a missing file becomes false. selectMF sends two SELECTs in a row, and a failure in the
 * second is reported under selectEFUnderDF's name.
 */
#include "fs.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "utils.h"

namespace zizu_rav_merlo::fs {
namespace {

using zizu_rav::CommandApdu;
using zizu_rav::isNormalProcessing;
using zizu_rav::ResponseApdu;
using zizu_rav::statusWordAndBytesText;
using zizu_rav::statusWordText;

// File ID that selectMF selects as an EF right after its plain MF SELECT.
const std::vector<std::uint8_t> MASTER_FILE_ID{0x3F, 0x00};
// Chunk size for readEFBinary, inside readBinary's 1 to 256 range: 600 bytes are read as 255, 255
// and 90.
constexpr std::uint64_t READ_BLOCK = 255;

// Both status bytes must match, so 6A 83 or 6B 82 still count as errors.
bool isFileNotFound(const ResponseApdu& response)
{
    return response.sw1 == 0x6A && response.sw2 == 0x82;
}

// P1 04 selects by DF name, P2 0C asks for no FCI, and NO_LE sends no Le, so a success carries
// status words only.
ResponseApdu sendSelectByName(const zizu_rav::SmartCard& card, const std::vector<std::uint8_t>& name)
{
    return card.transmit(CommandApdu{0x00, 0xA4, 0x04, 0x0C, CommandApdu::NO_LE, name});
}

// P1 02 selects an EF under the current DF by its two-byte file ID, again without FCI.
ResponseApdu sendSelectEF(const zizu_rav::SmartCard& card, const std::vector<std::uint8_t>& fid)
{
    return card.transmit(CommandApdu{0x00, 0xA4, 0x02, 0x0C, CommandApdu::NO_LE, fid});
}

// The message names selectApplet and gives only the status words.
void requireSelectedApplet(const ResponseApdu& response)
{
    if (!isNormalProcessing(response)) {
        throw std::runtime_error(
            "zizu_rav_merlo::fs::selectApplet(): Failed to select Applet: Smartcard returned error ("
            + statusWordText(response) + ")");
    }
}

// Every EF failure, including selectMF's second step, carries selectEFUnderDF's name and the raw
// response bytes.
void requireSelectedEF(const ResponseApdu& response)
{
    if (!isNormalProcessing(response)) {
        throw std::runtime_error(
            "zizu_rav_merlo::fs::selectEFUnderDF(): Failed to select EF: Smartcard returned error ("
            + statusWordAndBytesText(response) + ")");
    }
}

} // namespace

void selectAppletOrDF(zizu_rav::SmartCard& card, const std::vector<std::uint8_t>& name,
                      zizu_rav::SmartCard::TransactionGuard&)
{
    requireSelectedApplet(sendSelectByName(card, name));
}

bool selectAppletOrDFIfPresent(zizu_rav::SmartCard& card, const std::vector<std::uint8_t>& name,
                               zizu_rav::SmartCard::TransactionGuard&)
{
    const ResponseApdu response = sendSelectByName(card, name);
    // This must come before requireSelectedApplet, which would otherwise throw on 6A 82.
    if (isFileNotFound(response)) {
        return false;
    }
    requireSelectedApplet(response);
    return true;
}

void selectEFUnderDF(zizu_rav::SmartCard& card, const std::vector<std::uint8_t>& fid,
                     zizu_rav::SmartCard::TransactionGuard&)
{
    requireSelectedEF(sendSelectEF(card, fid));
}

bool selectEFUnderDFIfPresent(zizu_rav::SmartCard& card, const std::vector<std::uint8_t>& fid,
                              zizu_rav::SmartCard::TransactionGuard&)
{
    const ResponseApdu response = sendSelectEF(card, fid);
    if (isFileNotFound(response)) {
        return false;
    }
    requireSelectedEF(response);
    return true;
}

void selectMF(zizu_rav::SmartCard& card, zizu_rav::SmartCard::TransactionGuard& guard)
{
    // P1 00, P2 00 with no data selects the MF; unlike the other SELECTs, P2 does not ask to
    // suppress the FCI.
    const ResponseApdu response = card.transmit(CommandApdu{0x00, 0xA4, 0x00, 0x00, CommandApdu::NO_LE, {}});
    if (!isNormalProcessing(response)) {
        throw std::runtime_error("zizu_rav_merlo::fs::selectMF(): Failed to select MF: Smartcard returned error ("
                                 + statusWordAndBytesText(response) + ")");
    }
    selectEFUnderDF(card, MASTER_FILE_ID, guard);
}

std::vector<std::uint8_t> readEFBinary(zizu_rav::SmartCard& card, zizu_rav::SmartCard::TransactionGuard&,
                                       std::uint64_t length)
{
    // A length under 255 is read as one chunk of that length, so 100 bytes make a single READ
    // BINARY of 100.
    return zizu_rav::readBinary(card, length, std::min(length, READ_BLOCK));
}

void updateEFBinary(zizu_rav::SmartCard& card, const std::vector<std::uint8_t>& data,
                    zizu_rav::SmartCard::TransactionGuard&)
{
    // Data must fit one short command; 255 bytes pass and 256 raise before anything is sent.
    if (data.size() > 255) {
        throw std::runtime_error("zizu_rav_merlo::fs::updateEFBinary(): Failed to update EF: Data longer than 255 "
                                 "bytes not yet supported");
    }
    // P1 and P2 are 00, so the data always overwrites the EF from offset 0.
    const ResponseApdu response = card.transmit(CommandApdu{0x00, 0xD6, 0x00, 0x00, CommandApdu::NO_LE, data});
    if (!isNormalProcessing(response)) {
        throw std::runtime_error(
            "zizu_rav_merlo::fs::updateEFBinary(): Failed to update EF: Smartcard returned error ("
            + statusWordText(response) + ")");
    }
}

} // namespace zizu_rav_merlo::fs
