#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace merlocard::verifier {

struct KnownSignatures;

// The second generation's signed files of a download, checked while the download is still being read, so that
// its check, once the file is complete, finds them done. The card sign key is taken from C101 as the card gives
// it, unchecked: all that is kept is whether that very key made that very signature over those very bytes.
// verifyDownload uses such an outcome only where its own chain check arrives at the same key and the file holds
// the same data and signature; it checks everything else itself.
class EarlySignatures {
public:
    EarlySignatures();
    ~EarlySignatures();
    EarlySignatures(EarlySignatures&&) noexcept;
    EarlySignatures& operator=(EarlySignatures&&) noexcept;

    // Whole records of the download, in its order, as they arrive. Records it cannot read are left to the check
    // of the complete file.
    void add(std::span<const std::uint8_t> records);

    // How many signatures it has checked so far.
    std::size_t checked() const;

    const KnownSignatures& known() const { return *state; }

private:
    std::unique_ptr<KnownSignatures> state;
};

} // namespace merlocard::verifier
