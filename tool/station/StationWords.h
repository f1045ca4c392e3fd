#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "verifier/Report.h"

// The station's lines about cards and the service, in the words of the person at the door: what happened,
// whether the card was stamped, and what to do next. Technical detail (PC/SC calls and codes, where in the
// source a failure arose) only in parentheses at the end.

// In how many of its applications the card was stamped when its run ended.
enum class Stamped { NOT, PARTLY, FULLY };

// "card failed: ALPHA, ERIKA MARIA, card D000...: the card was taken out before its download was complete; the
// card is not stamped; put the card in again and leave it in until its download is reported (...)".
// `holder`: empty until the card's identification was read. `outputDirectory`: where downloads go.
std::string cardFailedText(const std::exception& failure, const std::string& holder, Stamped stamped,
                           const std::string& outputDirectory);

// "card failed: ...: the download C_...ddd.unverified does not verify: G2 0x0520: signature does not verify; the
// card is not stamped; the driver must come back: ..."
std::string unverifiedText(const std::string& holder, const std::string& fileName,
                           const std::vector<merlocard::verifier::Failure>& failures);

// What ends "card downloaded: ..., G2 not verified (warning: ...), ..." where a second-generation chain ends at a
// root that is not installed: "the card is stamped and the driver may go; ...".
std::string missingRootAdvice();

// "download abandoned: <why>; the card is not stamped; put the card in again ..."
std::string abandonedText(const std::string& why, Stamped stamped);

// "watch failed, starting it again: ..." for a reader's watch that failed by itself.
std::string watchFailedText(const std::string& failure);

// "card left alone: not a driver card (card type 2): ..."
std::string leftAloneText(std::uint8_t cardType);

// The service's lines: "lost: ..." and "back: ...".
std::string serviceLostText(const std::exception& failure);
std::string serviceBackText();
// "speaks another version, exiting: ..."
std::string serviceOfAnotherVersionText(const std::exception& failure);
