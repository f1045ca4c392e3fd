/*
 * Checks that each file of a driver card download has the size its tag implies. SizeCheck is bound
 * to one application and the shared Report. It first compares the fixed-size files, then reads
 * record counts from the application identification to size the others. Each size that matches is
 * remembered in `present`, so noteEqualSizes can flag sizes shared by several files. checkGen1 and
 * checkGen2 run this per application; checkFileSizes runs the second only when the contents hold
 * it.
 */
#include "FileSizes.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace merlocard::verifier {
namespace {

constexpr std::uint16_t APPLICATION_IDENTIFICATION = 0x0501;

struct FixedSize {
    std::uint16_t fid;
    std::size_t size;
};

constexpr FixedSize GEN1_FIXED[]{{0x0501, 10}, {0x0520, 143}, {0x0521, 53}, {0x0507, 19}, {0x0508, 46}, {0x0522, 280}};
constexpr FixedSize GEN2_FIXED[]{{0x0501, 17}, {0x0525, 10}, {0x0520, 143}, {0x0521, 53}, {0x0507, 19}, {0x0508, 46}};

using Read = std::function<std::size_t(ByteView)>;

struct SizedFile {
    std::uint16_t fid;
    Read size; // from the application identification that sizes it
};

// Offsets stay in range because identification() passes the identification on only at its fixed
// size. Gen1 reads up to byte 9 of 10, gen2 up to bytes 15 and 16 of 17, and 0525 up to bytes 6
// and 7 of 10.
std::size_t byteAt(ByteView bytes, std::size_t at)
{
    return bytes[at];
}

std::size_t wordAt(ByteView bytes, std::size_t at)
{
    return bigEndian16(bytes.subspan(at));
}

// A cyclic file: the two-byte pointer to its newest record, then the records.
Read cyclic(std::size_t countAt, std::size_t recordSize)
{
    // The size is two pointer bytes plus count times record size. A count of 5 with 48-byte
    // records gives 2 + 240 = 242.
    return [=](ByteView identification) { return 2 + wordAt(identification, countAt) * recordSize; };
}

const std::vector<SizedFile>& gen1Sized()
{
    // Sizes are byte or word counts times a record size. For example, identification byte 3
    // holding 2 makes 0502 288 bytes.
    static const std::vector<SizedFile> files{
        {0x0502, [](ByteView id) { return byteAt(id, 3) * 144; }},
        {0x0503, [](ByteView id) { return byteAt(id, 4) * 48; }},
        {0x0504, [](ByteView id) { return wordAt(id, 5) + 4; }},
        {0x0505, [](ByteView id) { return wordAt(id, 7) * 31 + 2; }},
        {0x0506, [](ByteView id) { return byteAt(id, 9) * 10 + 1; }},
    };
    return files;
}

const std::vector<SizedFile>& gen2Sized()
{
    static const std::vector<SizedFile> files{
        {0x0502, [](ByteView id) { return byteAt(id, 3) * 11 * 24; }},
        {0x0503, [](ByteView id) { return byteAt(id, 4) * 2 * 24; }},
        {0x0504, [](ByteView id) { return wordAt(id, 5) + 4; }},
        {0x0505, cyclic(7, 48)},
        {0x0506, cyclic(9, 21)},
        {0x0524, cyclic(11, 18)},
        {0x0522, cyclic(13, 5)},
        {0x0523, cyclic(15, 10)},
        {0x0526, cyclic(9, 5)},
        {0x0527, cyclic(11, 5)},
    };
    return files;
}

const std::vector<SizedFile>& version2Sized()
{
    // These three are sized from 0525, not from 0501.
    static const std::vector<SizedFile> files{{0x0528, cyclic(2, 17)}, {0x0529, cyclic(4, 20)}, {0x0530, cyclic(6, 5)}};
    return files;
}

class SizeCheck {
public:
    SizeCheck(const Contents& contents, Application application, Report& report)
        : contents(contents), application(application), report(report)
    {
    }

    void checkFixed(std::span<const FixedSize> files)
    {
        for (const FixedSize& file : files) {
            check(file.fid, file.size, "this file has");
        }
    }

    // The application identification of the file, when it has its fixed size.
    std::optional<ByteView> identification(const FixedSize& file) const
    {
        const auto data = contents.data(application, file.fid);
        // An identification of the wrong size yields nothing, so no size is computed from it;
        // checkFixed reports its own size.
        return data && data->size() == file.size ? data : std::nullopt;
    }

    void checkSized(const std::vector<SizedFile>& files, ByteView identification)
    {
        for (const SizedFile& file : files) {
            const std::size_t size = file.size(identification);
            if (check(file.fid, size, "its application identification gives")) {
                // Only files found at their computed size join `present`; fixed-size files never
                // do.
                present[size].push_back(file.fid);
            }
        }
    }

    // Files of the same size: their sizes cannot tell them apart.
    void noteEqualSizes()
    {
        for (const auto& [size, fids] : present) {
            if (fids.size() < 2) {
                continue;
            }
            std::string names;
            for (std::size_t index = 0; index < fids.size(); ++index) {
                // Joins names as "A and B" or "A, B and C": ", " between names and " and " before
                // the last.
                names += (index == 0 ? "" : index + 1 == fids.size() ? " and " : ", ") + fidText(fids[index]);
            }
            report.notes.push_back({application, names + (fids.size() == 2 ? " are both " : " are all ") + std::to_string(size)
                                                     + " bytes: which is which rests on their tags alone"});
        }
    }

private:
    // True when the file is there and has that size.
    bool check(std::uint16_t fid, std::size_t expected, const std::string& source)
    {
        const auto data = contents.data(application, fid);
        // A missing file is neither a failure nor counted here.
        if (!data) {
            return false;
        }
        if (data->size() == expected) {
            return true;
        }
        // A mismatch gives both numbers, e.g. "300 bytes where this file has 143".
        report.failures.push_back({application, fid, "not the file its tag names: relabelled or resized",
                                   std::to_string(data->size()) + " bytes where " + source + " "
                                       + std::to_string(expected)});
        return false;
    }

    const Contents& contents;
    Application application;
    Report& report;
    std::map<std::size_t, std::vector<std::uint16_t>> present;
};

void checkGen1(const Contents& contents, Report& report)
{
    SizeCheck check(contents, Application::G1, report);
    check.checkFixed(GEN1_FIXED);
    // Sized files and the equal-size note depend on 0501 having its 10 bytes.
    if (const auto identification = check.identification(GEN1_FIXED[0])) {
        check.checkSized(gen1Sized(), *identification);
        check.noteEqualSizes();
    }
    // An unsigned 0501 is noted because its counts are then the only thing tying sizes to tags.
    if (contents.data(Application::G1, APPLICATION_IDENTIFICATION)
        && !contents.isSigned(Application::G1, APPLICATION_IDENTIFICATION)) {
        report.notes.push_back({Application::G1, fidText(APPLICATION_IDENTIFICATION)
                                                     + " is not signed (a download made before it was, or a card that "
                                                       "refused to sign it): which file is which rests on their tags "
                                                       "alone"});
    }
}

void checkGen2(const Contents& contents, Report& report)
{
    SizeCheck check(contents, Application::G2, report);
    check.checkFixed(GEN2_FIXED);
    // 0501 and 0525 feed one `present`, so noteEqualSizes also catches a clash between the two
    // lists.
    if (const auto identification = check.identification(GEN2_FIXED[0])) {
        check.checkSized(gen2Sized(), *identification);
    }
    // Version 2 files are sized only when 0525 has its fixed size and the contents announce
    // version 2.
    if (const auto identification = check.identification(GEN2_FIXED[1]); identification && contents.announcesVersion2()) {
        check.checkSized(version2Sized(), *identification);
    }
    check.noteEqualSizes();
}

} // namespace

void checkFileSizes(const Contents& contents, Report& report)
{
    checkGen1(contents, report);
    if (contents.hasGen2()) {
        checkGen2(contents, report);
    }
}

} // namespace merlocard::verifier
