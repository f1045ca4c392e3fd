#pragma once

#include <string>

#include "verifier/Report.h"
#include "verifier/Roots.h"

// The words in which the tool tells what checking a download found, shared by its front ends.

// "23 signatures; G1 root fd45432000ffff01 (built in), G2 root fd45432001ffff01 (built in)"
std::string verifiedText(const merlocard::verifier::Report& report);
// "G2 0xc108: root fd45432002ffff01 not installed: G2 not verified; either a new European root, to install with
// --roots DIR or in /etc/driver-card-download/roots/, or a damaged CA certificate"
std::string missingRootText(const merlocard::verifier::MissingRoot& missing);
// "G1: 0x0501 is not signed (...): which file is which rests on their tags alone"
std::string noteText(const merlocard::verifier::Note& note);
// "<path>: <reason>"
std::string skippedRootText(const merlocard::verifier::SkippedFile& skipped);
