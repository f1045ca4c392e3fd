/*
 * Provides the scratch directory tests run in and small file helpers. The constructor creates a
 * unique directory under gtest's temporary directory with mkdtemp and makes it the working
 * directory, remembering the previous one; the destructor returns there and deletes the tree.
 * entries, readFile and writeFile let tests inspect and fill files by names relative to it.
 */
#include "ScratchDirectory.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <gtest/gtest.h>
#include <stdlib.h>

namespace testsupport {

namespace {

std::filesystem::path makeDirectory()
{
    std::string name = (std::filesystem::path(testing::TempDir()) / "driver-card-tool-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the writable std::string buffer is passed
    // and then returned.
    if (::mkdtemp(name.data()) == nullptr) {
        throw std::runtime_error("cannot create a scratch directory under " + testing::TempDir());
    }
    return name;
}

} // namespace

// previous is captured before makeDirectory and the directory change, relying on the members'
// declared order.
ScratchDirectory::ScratchDirectory()
    : previous(std::filesystem::current_path()),
      directory(makeDirectory())
{
    std::filesystem::current_path(directory);
}

ScratchDirectory::~ScratchDirectory()
{
    // The error_code overloads keep the destructor from throwing; restoring owner permissions
    // first lets remove_all delete a tree a test made unreadable or unwritable.
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(directory, ignored);
}

std::vector<std::string> ScratchDirectory::entries() const
{
    return entriesOf(directory);
}

std::vector<std::string> entriesOf(const std::filesystem::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator order is unspecified, so sorting gives the fixed order that ElementsAre
    // checks.
    std::ranges::sort(names);
    return names;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file yields an empty vector rather than an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace testsupport
