#pragma once

#include "SimulatedDriverCard.h"

#include <cstdint>
#include <string>
#include <vector>

namespace expected {

struct File {
    std::uint16_t fid;
    bool isSigned;
};

// "0520": a file identifier as the download's lines write it.
std::string fidText(std::uint16_t fid);

// EF ICC and EF IC of the master file, stored with the first application's appendix.
std::vector<File> masterFiles();
// The first-generation application's files in download order.
std::vector<File> firstApplicationFiles();
// The second-generation application's files in download order: none on a first-generation card, the link
// certificate only where the card holds one, the version 2 files only on a version 2 card.
std::vector<File> secondApplicationFiles(const simcard::Options& card);

// The lines a download prints for the files of each application, sized as on the card.
std::string firstApplicationLines(const simcard::SimulatedDriverCard& card);
std::string secondApplicationLines(const simcard::SimulatedDriverCard& card, const std::vector<File>& files);

// One progress mark per step: ICC, IC, the application identification and 13 files, then one per
// second-generation file.
std::size_t progressMarks(const simcard::Options& card);

// What stands for the "Verified:" line of a download of the card that verifies under the simulated card's test
// roots, once withVerifiedLineChecked has checked it: naming the first-generation root, and on a second-generation
// card the second-generation root too.
std::string verifiedLine(const simcard::Options& card = {});
// `err` with its "Verified:" line replaced by verifiedLine() of a card of the generations it names when the line has
// the form such a download gives: a signature count, then the first-generation test root and possibly a
// second-generation one, each named by its file in the test roots directory and the file's SHA-256. A line of any
// other form stays as it is.
std::string withVerifiedLineChecked(const std::string& err);

// What stands for the one-shot run's "Depot:" line once withDepotLineChecked has checked its form.
std::string depotLine();
// `err` with its "Depot:" line replaced by depotLine() when the line has the form the tool gives: holder and card
// number, the card's expiry, the previous download, the next due date, the period covered, the roots and the
// seconds taken, each in its words. A line of any other form stays as it is. Tests of the line's facts read it
// before this.
std::string withDepotLineChecked(const std::string& err);

} // namespace expected
