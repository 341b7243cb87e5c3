// kvel.cal: the record's layout, loading with its fallbacks, and saving
// through the atomic writer with everything that writer keeps.

#include "files/calibration_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace orvanex {
namespace {

namespace fs = std::filesystem;

// Saves, loads and damages kvel.cal in a scratch directory and compares the raw 384 bytes as well
// as the table read from them. SetUp makes a new directory for each test and TearDown removes it
// with all its content. Write and Bytes go around the calibration code, so a test can plant any
// content and see exactly what was stored. Distinct supplies a table without default entries, so
// that a load which fails to reset or fill an entry is noticed.
class KvelCalFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so it needs a writable string and not a literal.
        std::string pattern = ::testing::TempDir() + "/kvelcal-XXXXXX";
        dir_ = ::mkdtemp(pattern.data());
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string File() const { return dir_ + "/kvel.cal"; }
    // A missing file gives an empty vector.
    std::vector<unsigned char> Bytes() const {
        std::ifstream in(File(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void Write(const std::vector<unsigned char>& bytes) const {
        std::ofstream out(File(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Every entry different, none of them a default, in every array.
    static CalibrationTable Distinct() {
        // Array index 0, entry 0 is 0.125 - 0.00003 = 0.12497, and array index 1, entry 2 is 0.25
        // - 0.0742 + 0.0000001 = 0.1758001.
        CalibrationTable t;
        for (int a = 0; a < 8; ++a)
            for (int i = 0; i < 8; ++i)
                t.ArrayAt(a)[i] = (a + 1) * 0.125 - i * 0.0371 + (a % 2 ? 1e-7 : -3e-5);
        return t;
    }
    std::string dir_;
};

TEST_F(KvelCalFile, WithoutFileTheTableIsTheDefaults) {
    // The table starts with other values, so a load that simply left it alone would fail the last
    // check.
    CalibrationTable t = Distinct();
    auto r = LoadCalibration(t, dir_);
    EXPECT_EQ(r.status, CalibrationLoad::Missing);
    EXPECT_TRUE(r.message.empty());
    EXPECT_EQ(t, CalibrationTable{});
}

TEST_F(KvelCalFile, DefaultsAreStoredAsZeroAndOneReals) {
    std::string error;
    ASSERT_TRUE(SaveCalibration(CalibrationTable{}, dir_, error)) << error;
    auto bytes = Bytes();
    // Eight arrays of eight entries with six bytes each make 8 * 8 * 6 = 384.
    ASSERT_EQ(bytes.size(), 384u);
    for (int a = 0; a < 8; ++a)
        for (int i = 0; i < 8; ++i) {
            // Array index 3, entry 2 starts at 48 * 3 + 6 * 2 = 156. A Real6 begins with its
            // exponent byte: 0x81 with a zero mantissa is 1.0, and 0x00 is 0.0. Even array indexes
            // therefore default to zero and odd ones to one.
            std::size_t at = 48 * a + 6 * i;
            EXPECT_EQ(bytes[at], a % 2 ? 0x81 : 0x00) << "array " << a + 1 << " entry " << i;
            for (int b = 1; b < 6; ++b)
                EXPECT_EQ(bytes[at + b], 0);
        }
}

TEST_F(KvelCalFile, RoundTripIsExactIncludingReservedArrays) {
    // The largest entry is about 1, where a 39-bit mantissa is off by at most about 2^-39, or
    // 1.8e-12. The tolerance of 1e-11 below accepts that loss and little more.
    CalibrationTable written = Distinct();
    std::string error;
    ASSERT_TRUE(SaveCalibration(written, dir_, error)) << error;
    auto first = Bytes();
    CalibrationTable read;
    ASSERT_EQ(LoadCalibration(read, dir_).status, CalibrationLoad::Loaded);
    // Real6 keeps 39 bits: the values come back as their Real6 images, and
    // writing those again gives the same bytes.
    for (int a = 0; a < 8; ++a)
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(read.ArrayAt(a)[i], written.ArrayAt(a)[i], 1e-11);
    ASSERT_TRUE(SaveCalibration(read, dir_, error)) << error;
    EXPECT_EQ(Bytes(), first);
    CalibrationTable again;
    LoadCalibration(again, dir_);
    EXPECT_EQ(again, read);
    // Each array sits at 48 * (a - 1) + 6 * i.
    std::uint8_t record[384];
    // Ties the in-memory record to the bytes in the file, which lets other tests use
    // WriteCalibrationRecord to produce file content and expected results.
    WriteCalibrationRecord(read, record);
    EXPECT_TRUE(std::equal(record, record + 384, first.begin()));
}

TEST_F(KvelCalFile, LongerFileLoadsFromItsFirstRecord) {
    std::uint8_t record[384];
    WriteCalibrationRecord(Distinct(), record);
    std::vector<unsigned char> bytes(record, record + 384);
    // The file grows to 484 bytes, and the surplus must neither change the table nor turn the
    // status into Damaged.
    bytes.insert(bytes.end(), 100, 0xEE);
    Write(bytes);
    CalibrationTable t;
    auto r = LoadCalibration(t, dir_);
    EXPECT_EQ(r.status, CalibrationLoad::Loaded);
    // The expected table is decoded from the record, because the doubles of Distinct lose
    // precision in Real6 and would not compare equal.
    EXPECT_EQ(t, ReadCalibrationRecord(record));
}

TEST_F(KvelCalFile, ShortOrUnreadableFileGivesDefaultsAndSaysSo) {
    std::uint8_t record[384];
    WriteCalibrationRecord(Distinct(), record);
    // 100 bytes hold 16 whole entries, which is two complete arrays, and 4 bytes of the next. A
    // loader that kept what it could read would show up in the comparison with the defaults.
    Write(std::vector<unsigned char>(record, record + 100));
    CalibrationTable t = Distinct();
    auto r = LoadCalibration(t, dir_);
    EXPECT_EQ(r.status, CalibrationLoad::Damaged);
    EXPECT_EQ(r.message, "The calibration file kvel.cal is damaged (100 bytes instead of 384); "
                         "the default calibration is used.");
    EXPECT_EQ(t, CalibrationTable{}) << "never a mixture of file and defaults";

    fs::remove(File());
    // A directory under this name exists but has no content to read, so the result must differ
    // from both Missing and Damaged.
    fs::create_directory(File());
    t = Distinct();
    r = LoadCalibration(t, dir_);
    EXPECT_EQ(r.status, CalibrationLoad::Unreadable);
    EXPECT_NE(r.message.find("cannot be read"), std::string::npos) << r.message;
    EXPECT_EQ(t, CalibrationTable{});

    // A pipe under that name must not block the start waiting for a writer.
    fs::remove(File());
    ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);
    t = Distinct();
    r = LoadCalibration(t, dir_);
    EXPECT_EQ(r.status, CalibrationLoad::Unreadable);
    EXPECT_EQ(t, CalibrationTable{});
}

TEST_F(KvelCalFile, FailedSaveKeepsThePreviousFile) {
    std::string error;
    ASSERT_TRUE(SaveCalibration(Distinct(), dir_, error));
    auto before = Bytes();

    // A file size limit makes the write fail the way a full disk does.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error that SaveCalibration can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    // 100 bytes are less than the 384 of a record. Only the soft limit is lowered, so it can be
    // raised again without privileges.
    tiny.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // The result is kept and checked later: a failing ASSERT here would return with the limit and
    // the signal handling still changed for the rest of the process.
    bool saved = SaveCalibration(CalibrationTable{}, dir_, error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_NE(error.find("could not be written"), std::string::npos) << error;
    EXPECT_NE(error.find("previous file is unchanged"), std::string::npos) << error;
    EXPECT_EQ(Bytes(), before);
    int entries = 0;
    for (auto& e : fs::directory_iterator(dir_))
        ++entries, (void)e;
    EXPECT_EQ(entries, 1) << "the temporary is removed";

    // The whole message is compared, which also shows that it says nothing about a previous file
    // where none can exist.
    EXPECT_FALSE(SaveCalibration(CalibrationTable{}, dir_ + "/no/such/dir", error));
    EXPECT_EQ(error, "The calibration file kvel.cal could not be written (No such file or "
                     "directory).");
}

TEST_F(KvelCalFile, SaveKeepsTheModeAndWritesThroughALink) {
    // Each mode differs from the 0644 a file created under umask 022 gets.
    testing::UmaskOverride mask(022);
    struct Case {
        unsigned mode;
        bool throughLink;
    };
    for (const Case c : {Case{0666, false}, Case{0664, false}, Case{0600, false}, Case{0666, true},
                         Case{0660, true}}) {
        // Every case starts from an empty directory, or the files of the previous case would spoil
        // the count at the end.
        fs::remove_all(dir_);
        fs::create_directories(dir_ + "/elsewhere");
        // The link points into another directory, where the temporary must go.
        const std::string real = c.throughLink ? dir_ + "/elsewhere/lab.cal" : File();
        testing::Spit(real, std::vector<std::uint8_t>(384, 0));
        // Set explicitly, because the umask would have turned a requested 0666 into 0644.
        ASSERT_EQ(::chmod(real.c_str(), c.mode), 0);
        // The target is relative and is resolved from the directory that holds the link.
        if (c.throughLink) fs::create_symlink("elsewhere/lab.cal", File());
        const std::string trace = testing::Octal(c.mode) + (c.throughLink ? " through a link" : "");

        std::string error;
        ASSERT_TRUE(SaveCalibration(Distinct(), dir_, error)) << error << trace;
        std::uint8_t record[384];
        WriteCalibrationRecord(Distinct(), record);
        EXPECT_EQ(testing::Slurp(real), std::vector<std::uint8_t>(record, record + 384)) << trace;
        EXPECT_EQ(testing::ModeOf(real), testing::Octal(c.mode)) << trace;
        // A rename onto the link's own name would replace the link with a regular file.
        EXPECT_EQ(fs::is_symlink(File()), c.throughLink) << trace;
        int entries = 0;
        // symlink_status does not follow links, so the link counts as an entry of its own: link
        // and target make 2, a plain file makes 1.
        for (auto& e : fs::recursive_directory_iterator(dir_))
            entries += fs::is_directory(e.symlink_status()) ? 0 : 1;
        EXPECT_EQ(entries, c.throughLink ? 2 : 1) << "no temporary is left" << trace;
    }
}

TEST_F(KvelCalFile, ANewFileGetsTheModeTheUmaskAllows) {
    testing::UmaskOverride mask(027);
    std::string error;
    ASSERT_TRUE(SaveCalibration(CalibrationTable{}, dir_, error)) << error;
    // A new file asks for 0666, and 0666 without the bits of 027 is 0640.
    EXPECT_EQ(testing::ModeOf(File()), "0640");
}

} // namespace
} // namespace orvanex
