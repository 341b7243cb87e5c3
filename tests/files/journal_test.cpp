// The journal format: what a reader takes from a journal that is whole, cut
// short or damaged, and what it refuses.

#include "files/journal.h"
#include "model/record_io.h"
#include "tests/files/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

namespace orvanex {
namespace {

// Builds journals in memory, cuts or changes their bytes and checks what DecodeJournal makes of
// them. Two rules run through the tests: a faulty header refuses the whole journal with a reason,
// while a faulty block still counts as a successful read that returns the points before it and
// sets Damaged. The helpers make the same points and the same header on every call, so expected
// values are simply produced again. Where blocks begin is recorded while a journal is built, and
// the tests work out from these offsets which points must survive.
Points SomePoints(std::size_t n) {
    Points p;
    for (std::size_t k = 0; k < n; ++k)
        p.push_back({RoundToReal6(k * 0.01), RoundToReal6(-4e-7 + k * 1e-9),
                     RoundToReal6(0.1 * std::sin(double(k)))});
    return p;
}

// The version is not set here, yet the first test expects ProgramVersion() after decoding. The
// reals are rounded beforehand so that the comparison after decoding can be exact.
JournalHeader SomeHeader() {
    JournalHeader h;
    h.StartTime = 1700000000;
    h.ScheduledPoints = 1600;
    h.Electrodes = 3;
    h.AdcInput = 5;
    h.Record.ProgramText.Set("LEVEL(100,2);\r\nOPEN(1);");
    h.Record.Period = RoundToReal6(0.5);
    h.Calibration.PotentialZero[2] = RoundToReal6(-0.0123);
    return h;
}

// A journal of `points` in blocks of `perBlock`; the block starts go to `starts`.
std::vector<std::uint8_t> Journal(const Points& points, std::size_t perBlock,
                                  std::vector<std::size_t>* starts = nullptr) {
    std::vector<std::uint8_t> bytes = EncodeJournalHeader(SomeHeader());
    std::uint32_t sequence = 0;
    // The last block may be short: 9 points in blocks of 2 begin at points 0, 2, 4, 6 and 8, and
    // the last one holds a single point. Sequence numbers count blocks, the number after them
    // counts points.
    for (std::size_t first = 0; first < points.size(); first += perBlock) {
        // The size before the append is the offset of the block's first byte.
        if (starts) starts->push_back(bytes.size());
        AppendJournalBlock(bytes, sequence++, std::uint32_t(first), points.data() + first,
                           std::min(perBlock, points.size() - first));
    }
    return bytes;
}

// Compares the first n points as raw bytes, which is stricter than ==: zero and minus zero differ.
// Both lengths are checked first, so the comparison never runs past the end of a short result.
bool SameBits(const Points& a, const Points& b, std::size_t n) {
    // memcmp may not be given the null data of an empty vector, even for 0 bytes.
    return a.size() >= n && b.size() >= n &&
           (n == 0 || std::memcmp(a.data(), b.data(), n * sizeof(MeasuredPoint)) == 0);
}

// The same header is built again for the comparison, so Record and Calibration are checked as a
// whole and not just in the fields the helper sets.
TEST(Journal, AWholeJournalGivesBackHeaderAndPointsBitForBit) {
    const Points points = SomePoints(70);
    JournalContents c;
    std::string reason;
    ASSERT_TRUE(DecodeJournal(Journal(points, JournalBlockCapacity), c, reason)) << reason;
    EXPECT_FALSE(c.Damaged);
    EXPECT_EQ(c.Header.StartTime, 1700000000);
    EXPECT_EQ(c.Header.ScheduledPoints, 1600);
    EXPECT_EQ(c.Header.Electrodes, 3);
    EXPECT_EQ(c.Header.AdcInput, 5);
    EXPECT_EQ(c.Header.Record, SomeHeader().Record);
    EXPECT_EQ(c.Header.Calibration, SomeHeader().Calibration);
    EXPECT_EQ(c.Header.Version, ProgramVersion());
    ASSERT_EQ(c.Data.size(), points.size());
    EXPECT_TRUE(SameBits(c.Data, points, points.size()));
}

// Nine points in blocks of two give five blocks, the last with one point, so the cuts also fall
// into a block that is not full. The uncut journal is the last size tried.
TEST(Journal, CutAtEveryByteGivesTheCompleteBlocksBeforeTheCut) {
    const Points points = SomePoints(9);
    std::vector<std::size_t> starts;
    const std::vector<std::uint8_t> whole = Journal(points, 2, &starts);
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        SCOPED_TRACE(size);
        JournalContents c;
        std::string reason;
        JournalRefusal refusal;
        const bool read = DecodeJournal(std::span(whole.data(), size), c, reason, &refusal);
        if (size < JournalHeaderSize) {
            EXPECT_FALSE(read);
            EXPECT_FALSE(reason.empty());
            // With fewer than eight bytes the file cannot be recognised as a journal at all; from
            // eight on it is one whose header is incomplete.
            EXPECT_EQ(refusal, size < 8 ? JournalRefusal::Foreign : JournalRefusal::Damaged);
            continue;
        }
        ASSERT_TRUE(read) << reason;
        std::size_t complete = 0; // blocks wholly inside the cut
        for (std::size_t k = 0; k < starts.size(); ++k) {
            // A block ends where the next one starts, and the last one at the end of the journal.
            const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : whole.size();
            if (end <= size) complete = k + 1;
        }
        // The limit matters for the last, short block: five complete blocks would count as 10
        // points, but there are 9.
        const std::size_t expected = std::min(points.size(), complete * 2);
        ASSERT_EQ(c.Data.size(), expected);
        EXPECT_TRUE(SameBits(c.Data, points, expected));
        // A cut exactly at the start of a block leaves a journal that looks like a shorter
        // complete one, so it cannot be noticed and is not reported as damage.
        const bool cutInBlock =
            size < whole.size() && std::find(starts.begin(), starts.end(), size) == starts.end();
        EXPECT_EQ(c.Damaged, cutInBlock);
        // A cut block whose head survived counts the points whose bytes are there.
        if (cutInBlock && size - starts[complete] >= 16) {
            EXPECT_EQ(c.LostPoints,
                      std::min<std::size_t>(std::min<std::size_t>(2, points.size() - expected),
                                            (size - starts[complete] - 16) / 24));
        }
    }
}

TEST(Journal, RandomBitFlipsNeverCrashAndKeepTheValidPrefix) {
    const Points points = SomePoints(40);
    std::vector<std::size_t> starts;
    const std::vector<std::uint8_t> whole = Journal(points, 4, &starts);
    std::mt19937 random(17);
    for (int trial = 0; trial < 3000; ++trial) {
        std::vector<std::uint8_t> bytes = whole;
        const std::size_t at = random() % bytes.size();
        bytes[at] ^= std::uint8_t(1u << (random() % 8));
        JournalContents c;
        std::string reason;
        if (at < JournalHeaderSize) {
            EXPECT_FALSE(DecodeJournal(bytes, c, reason)) << at;
            EXPECT_FALSE(reason.empty());
            continue;
        }
        ASSERT_TRUE(DecodeJournal(bytes, c, reason)) << at;
        const std::size_t block =
            std::size_t(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
        SCOPED_TRACE(at);
        ASSERT_EQ(c.Data.size(), block * 4);
        EXPECT_TRUE(SameBits(c.Data, points, c.Data.size()));
        EXPECT_TRUE(c.Damaged);
        // The intact blocks after the damaged one tell how many were lost,
        // and a damaged last block its own length.
        EXPECT_EQ(c.LostPoints, points.size() - c.Data.size());
    }
}

TEST(Journal, BlocksOutOfSequenceOrWithValuesNoRunMeasuresAreNotTaken) {
    const Points points = SomePoints(4);
    std::vector<std::uint8_t> bytes = EncodeJournalHeader(SomeHeader());
    AppendJournalBlock(bytes, 0, 0, points.data(), 2);
    // The point index 2 is the right one and the values are good; the repeated sequence number
    // alone must make the reader stop.
    AppendJournalBlock(bytes, 0, 2, points.data() + 2, 2); // sequence repeated
    JournalContents c;
    std::string reason;
    ASSERT_TRUE(DecodeJournal(bytes, c, reason));
    EXPECT_EQ(c.Data.size(), 2u);
    EXPECT_TRUE(c.Damaged);

    Points odd = points;
    // One impossible value discards its whole block, the good point before it included, so both
    // points count as lost.
    odd[1].Potential = std::nan("");
    bytes = EncodeJournalHeader(SomeHeader());
    AppendJournalBlock(bytes, 0, 0, odd.data(), 2);
    ASSERT_TRUE(DecodeJournal(bytes, c, reason));
    // The contents object still held two points from the first part, so an empty result also shows
    // that decoding replaces old data.
    EXPECT_TRUE(c.Data.empty());
    EXPECT_TRUE(c.Damaged);
    EXPECT_EQ(c.LostPoints, 2u);
}

TEST(Journal, ForeignFilesAndOtherVersionsAreRefusedWithTheReason) {
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> change;
        JournalRefusal refusal;
        const char* words;
    };
    const Case cases[] = {
        {"a data file", [](auto& b) { b.assign(1644, 0), b[0] = 50; }, JournalRefusal::Foreign,
         "not a journal of Orvanex"},
        {"another format",
         [](auto& b) {
             PutU16(b.data() + 8, JournalFormatVersion + 1);
             WriteTextField("9.0.0", 16, b.data() + 12);
         },
         JournalRefusal::OtherVersion, "format 2, written by Orvanex 9.0.0,"},
        {"a damaged header", [](auto& b) { b[100] ^= 1; }, JournalRefusal::Damaged,
         "header is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = Journal(SomePoints(3), 3);
        c.change(bytes);
        JournalContents out;
        out.Data = SomePoints(1);
        std::string reason;
        JournalRefusal refusal = JournalRefusal::None;
        EXPECT_FALSE(DecodeJournal(bytes, out, reason, &refusal));
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_NE(reason.find(c.words), std::string::npos) << reason;
        EXPECT_EQ(out.Data.size(), 1u) << "unchanged";
    }
}

// An upgrade between a crash and the recovery: the format is what counts.
TEST(Journal, AJournalOfAnotherProgramVersionOfTheFormatIsReadAndNamesItsWriter) {
    const Points points = SomePoints(5);
    std::vector<std::uint8_t> bytes = Journal(points, 2);
    WriteTextField("3.0.1", 16, bytes.data() + 12);
    PutU32(bytes.data() + 2058, Crc32(bytes.data(), 2058));
    JournalContents c;
    std::string reason;
    JournalRefusal refusal = JournalRefusal::Foreign;
    ASSERT_TRUE(DecodeJournal(bytes, c, reason, &refusal)) << reason;
    EXPECT_EQ(refusal, JournalRefusal::None);
    EXPECT_EQ(c.Header.Version, "3.0.1");
    EXPECT_EQ(c.Header.Record, SomeHeader().Record);
    EXPECT_FALSE(c.Damaged);
    EXPECT_TRUE(SameBits(c.Data, points, 5));
}

// The lost count of a damaged end comes from what is still there: the
// length of a damaged last block (whichever of its bits was hit), its head,
// and the indices of intact blocks beyond a gap.
TEST(SilentValues, TheLostCountOfADamagedEndComesFromLengthsHeadsAndIndices) {
    for (const std::size_t last : {std::size_t(1), std::size_t(7), JournalBlockCapacity}) {
        SCOPED_TRACE(last);
        const Points points = SomePoints(8 + last);
        // Two blocks of 4 and a last one of `last`.
        std::vector<std::uint8_t> bytes = Journal(Points(points.begin(), points.begin() + 8), 4);
        AppendJournalBlock(bytes, 2, 8, points.data() + 8, last);
        for (std::size_t at = 2 * JournalBlockSize(4) + JournalHeaderSize; at < bytes.size(); ++at)
            for (int bit = 0; bit < 8; ++bit) {
                std::vector<std::uint8_t> flipped = bytes;
                flipped[at] ^= std::uint8_t(1u << bit);
                JournalContents c;
                std::string reason;
                ASSERT_TRUE(DecodeJournal(flipped, c, reason)) << reason;
                ASSERT_EQ(c.Data.size(), 8u) << at << " " << bit;
                ASSERT_TRUE(c.Damaged);
                ASSERT_EQ(c.LostPoints, last) << "byte " << at << " bit " << bit;
            }
        // A damaged last block that is also cut counts by its head what is there.
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 5);
        cut[cut.size() - 1] ^= 1;
        JournalContents c;
        std::string reason;
        ASSERT_TRUE(DecodeJournal(cut, c, reason));
        EXPECT_EQ(c.LostPoints, last - 1);
    }

    // Intact blocks after a gap in the indices: the points of the gap and of
    // every block after it are lost, the last block's counted by its index.
    const Points points = SomePoints(16);
    std::vector<std::uint8_t> bytes = EncodeJournalHeader(SomeHeader());
    AppendJournalBlock(bytes, 0, 0, points.data(), 4);
    AppendJournalBlock(bytes, 1, 8, points.data() + 8, 4); // points 4 to 7 missing
    JournalContents c;
    std::string reason;
    ASSERT_TRUE(DecodeJournal(bytes, c, reason));
    EXPECT_EQ(c.Data.size(), 4u);
    EXPECT_TRUE(c.Damaged);
    EXPECT_EQ(c.LostPoints, 8u);
    AppendJournalBlock(bytes, 2, 12, points.data() + 12, 4);
    ASSERT_TRUE(DecodeJournal(bytes, c, reason));
    EXPECT_EQ(c.LostPoints, 12u);
}

TEST(Journal, Crc32IsTheUsualOne) {
    const char* text = "123456789";
    // This is the published check value of CRC-32 for these nine digits; the length leaves out the
    // terminating zero.
    EXPECT_EQ(Crc32(reinterpret_cast<const std::uint8_t*>(text), 9), 0xCBF43926u);
}

TEST(Journal, TheDirectoryFollowsXdgStateHomeThenHome) {
    // The value is copied into a string because the pointer from getenv may no longer be valid
    // once setenv has changed the variable.
    const std::string saved = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
    ::setenv("XDG_STATE_HOME", "/state", 1);
    EXPECT_EQ(JournalDirectory(), "/state/orvanex");
    ::setenv("XDG_STATE_HOME", "relative", 1); // not absolute: ignored
    ::setenv("HOME", "/home/lab", 1);
    EXPECT_EQ(JournalDirectory(), "/home/lab/.local/state/orvanex");
    ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
}

// The names of a journal directory: a finished journal is listed, the hidden
// one a program writes until its header is durable never is, and clearing
// the leftovers away removes only those no living program holds.
TEST(JournalNames, UnfinishedJournalsAreNeverListedAndOnlyTheUnheldAreRemoved) {
    testing::ScratchDir dir;
    const std::string finished = JournalFileName(1700000000, 1234);
    const std::string unheld = UnfinishedJournalFileName(1700000000, 1234);
    const std::string held = UnfinishedJournalFileName(1700000001, 5678);
    EXPECT_EQ(unheld.rfind(".run-", 0), 0u) << unheld;
    for (const std::string& name : {finished, unheld, held, std::string(".other.tmp")})
        std::ofstream(dir / name) << "x";
    EXPECT_EQ(JournalFiles(dir.path()), std::vector<std::string>{dir / finished});

    bool isHeld = false;
    std::string error;
    JournalLock lock = JournalLock::TryTake(dir / held, isHeld, error);
    ASSERT_TRUE(lock) << error;
    RemoveUnfinishedJournals(dir.path());
    std::vector<std::string> left{".other.tmp", finished, held};
    std::sort(left.begin(), left.end());
    EXPECT_EQ(dir.Entries(), left);
}

} // namespace
} // namespace orvanex
