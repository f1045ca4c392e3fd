#pragma once

#include "verifier/EarlySignatures.h"
#include "verifier/Report.h"
#include "verifier/Roots.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

// Checks a card download file against trusted roots: the certificate chains of both applications, every
// signed file's signature, and that the file holds what a driver card download must.
namespace merlocard::verifier {

// The file cannot be read as a card download: empty, a damaged record header, a record running past the
// end, or a tag that no driver card download has. Nothing else of the file was judged.
class UnreadableDownload : public std::runtime_error {
public:
    UnreadableDownload(std::size_t offset, const std::string& reason);

    // Where reading stopped: the start of the record that could not be read.
    std::size_t offset() const { return at; }

private:
    std::size_t at;
};

// Reads the file as tag-length-value records (FID 2 bytes, appendix 1, length 2 big-endian, value) and
// checks:
// - first generation: the CA certificate C108 opens under a first-generation root (ISO/IEC 9796-2 message
//   recovery, SHA-1), the card certificate C100 under C108's key, each certificate's authority reference,
//   profile and holder authorisation, and every signed file's 128-byte RSA PKCS #1 v1.5 SHA-1 signature
//   under the card key; an unknown root is a failure;
// - second generation: the card sign certificate C101 under C108, C108 under a root directly or through a
//   link certificate (the download's C109 or one of the roots), each certificate's profile 00 and role
//   (0D root and link, 0E CA, 11 card sign), and every signed file's ECDSA signature (r || s) under the card
//   sign key with the hash its curve sets; a certificate's signature is hashed as its signer's curve sets;
//   a root nobody installed is a MissingRoot: the second generation is then not verified;
// - structure: the mandatory files of a driver card download, in any order, each once; a signature record
//   right after its data record; only ICC, IC, the certificates and the first generation's application
//   identification may go unsigned;
// - that each file is the one its tag names, where its size tells: the fixed sizes, and the sizes that each
//   application's identification gives (a Note where the sizes cannot tell);
// - one card: the same card number in both applications' identification.
// A certificate that fails stops the checks that need its key; a missing root does not.
// Throws UnreadableDownload only; everything else that is wrong is in the report.
Report verifyDownload(std::span<const std::uint8_t> file, const Roots& roots);
// The same, taking the signatures that `early` checked while the download was read where they are the file's.
Report verifyDownload(std::span<const std::uint8_t> file, const Roots& roots, const EarlySignatures& early);

} // namespace merlocard::verifier
