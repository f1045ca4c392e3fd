#pragma once

#include <string>

#include "verifier/Report.h"
#include "verifier/Roots.h"

// The words in which the tool tells what checking a download found, shared by its front ends.

// "23 signatures; G1 root fd45432000ffff01 (built in), G2 root fd45432001ffff01 (built in)"
std::string verifiedText(const merlocard::verifier::Report& report);
// "G2 0xc108: root fd45432002ffff01 not installed; add it with --roots or to /etc/driver-card-download/roots/"
std::string missingRootText(const merlocard::verifier::MissingRoot& missing);
// "<path>: <reason>"
std::string skippedRootText(const merlocard::verifier::SkippedFile& skipped);
