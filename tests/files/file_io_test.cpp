// The atomic writer and the reader under real failures: a full disk, a
// read-only file system, a file size limit, missing directories, things that
// are not files. The previous file must survive every one of them.

#include "files/config_file.h"
#include "files/data_file.h"
#include "files/file_io.h"
#include "files/text_export.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace orvanex {
namespace {

using ::testing::ElementsAre;
using testing::FreeSpaceOverride;
using ::testing::HasSubstr;
using testing::ModeOf;
using testing::Octal;
using testing::ScratchDir;
using testing::Slurp;
using testing::SmallTmpfs;
using testing::Spit;
using testing::UmaskOverride;

// Drives the atomic writer and the prefix reader against real kernel errors and checks three
// things after a failure: the status, the words of the message and the bytes left on disk. A test
// sets up a scratch directory or a small tmpfs, writes a known byte pattern, provokes the error,
// then reads the file back and lists the directory, so that a leftover temporary shows up as an
// extra name. Patterns come from a seed and a step of 7 modulo 256; two different seeds differ at
// every position, so old and new contents cannot be confused. Process-wide settings such as the
// umask and the file size limit are changed around the write under test, and tests that need a
// mount or a device skip themselves where it is not available.
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = std::uint8_t(seed + i * 7);
    return b;
}

// The sizes shrink from 100 to 10 to 0 bytes on purpose: a writer that overwrote in place without
// truncating would leave a tail of the older contents.
TEST(AtomicWrite, CreatesAndReplacesWithoutLeavingTemporaries) {
    ScratchDir dir;
    const std::string path = dir / "f.bin";
    ASSERT_TRUE(WriteFileAtomically(path, Pattern(100, 1)).ok());
    EXPECT_EQ(Slurp(path), Pattern(100, 1));
    ASSERT_TRUE(WriteFileAtomically(path, Pattern(10, 2)).ok());
    EXPECT_EQ(Slurp(path), Pattern(10, 2));
    // Empty input is a valid write: the result is an existing file of length zero, not an error
    // and not a removed file.
    ASSERT_TRUE(WriteFileAtomically(path, {}).ok());
    EXPECT_TRUE(Slurp(path).empty());
    // ElementsAre compares the whole list in order, so a temporary left by one of the three writes
    // fails here.
    EXPECT_THAT(dir.Entries(), ElementsAre("f.bin"));
}

TEST(AtomicWrite, KeepsTheModeOfTheFileItReplacesAndFollowsSymlinks) {
    // Under umask 022 a file created with the default mode gets 0644: each
    // mode here differs from that, wider or narrower.
    UmaskOverride mask(022);
    // One existing file to replace: its permission bits, and whether the write goes to its own
    // name or to a symbolic link that points at it.
    struct Case {
        unsigned mode;
        bool throughLink;
    };
    for (const Case c : {Case{0666, false}, Case{0664, false}, Case{0640, false}, Case{0666, true},
                         Case{0664, true}, Case{0600, true}}) {
        ScratchDir dir;
        const std::string real = dir / "real.orx";
        Spit(real, Pattern(5, 0));
        // The mode is set by chmod because creation modes are narrowed by the umask: under 022 a
        // file could not be created with 0666 or 0664.
        ASSERT_EQ(::chmod(real.c_str(), c.mode), 0);
        std::string written = real;
        if (c.throughLink) {
            // The link target is relative, so it resolves against the directory of the link and
            // not against the working directory of the test.
            std::filesystem::create_symlink("real.orx", dir / "link.orx");
            written = dir / "link.orx";
        }
        const std::string trace = Octal(c.mode) + (c.throughLink ? " through a link" : "");

        ASSERT_TRUE(WriteFileAtomically(written, Pattern(20, 3)).ok()) << trace;
        EXPECT_EQ(Slurp(real), Pattern(20, 3)) << trace;
        EXPECT_EQ(ModeOf(real), Octal(c.mode)) << trace;
        if (c.throughLink) {
            // A rename onto the link's own name would put a regular file in its place and leave
            // the real file old; this check and the read of the real file together exclude that.
            EXPECT_TRUE(std::filesystem::is_symlink(written)) << trace;
            EXPECT_THAT(dir.Entries(), ElementsAre("link.orx", "real.orx")) << trace;
        } else {
            EXPECT_THAT(dir.Entries(), ElementsAre("real.orx")) << trace;
        }
    }
}

// The new mode is 0666 with the umask bits removed: 022 gives 0644, 027 gives 0640 and 077 gives
// 0600. Every round needs a fresh directory, because a file that already exists would keep its
// mode instead.
TEST(AtomicWrite, ANewFileGetsTheDefaultModeNarrowedByTheUmask) {
    for (const mode_t umask : {022, 027, 077}) {
        UmaskOverride mask(umask);
        ScratchDir dir;
        ASSERT_TRUE(WriteFileAtomically(dir / "new.orx", Pattern(8, 1)).ok());
        EXPECT_EQ(ModeOf(dir / "new.orx"), Octal(0666u & ~unsigned(umask))) << Octal(umask);
    }
}

TEST(AtomicWrite, RefusesWhatIsNotARegularFile) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "sub");
    // Nobody reads from this pipe, so a plain blocking open for writing would hang the test. The
    // writer has to find out what the path is without waiting on it.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    struct Case {
        std::string path, reason;
    };
    // The device case matters because /dev/null accepts writes: without a check of the file type
    // the call would report success and the data would be gone. The last case has no parent
    // directory, so the reason is the system's own text.
    for (const Case& c :
         {Case{dir / "sub", "it is a directory"}, Case{dir / "pipe", "it is not a regular file"},
          Case{"/dev/null", "it is not a regular file"},
          Case{dir / "missing/f.orx", "No such file or directory"}}) {
        const FileResult r = WriteFileAtomically(c.path, Pattern(10, 0));
        EXPECT_EQ(r.status, FileStatus::Failed) << c.path;
        EXPECT_THAT(r.message, HasSubstr("\"" + c.path + "\"")) << c.path;
        EXPECT_THAT(r.message, HasSubstr(c.reason)) << c.path;
    }
    // The refused targets are still there under their names and no temporary was left beside them.
    EXPECT_THAT(dir.Entries(), ElementsAre("pipe", "sub"));
}

TEST(AtomicWrite, WriteErrorOfTheDeviceIsReportedAsItsReason) {
    // /dev/full accepts the open and fails every write with ENOSPC: the path
    // that carries a full disk's error back to the user.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    // The device is specific to some platforms, so its absence skips the test instead of failing
    // it.
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    const auto bytes = Pattern(4096, 0);
    // The result is the errno value itself, not -1, so the caller can turn it into text with
    // SystemReason, as the last check does.
    EXPECT_EQ(WriteAllBytes(fd, bytes.data(), bytes.size()), ENOSPC);
    ::close(fd);
    EXPECT_EQ(SystemReason(ENOSPC), "No space left on device");
}

TEST(AtomicWrite, FileSizeLimitDuringTheWriteKeepsThePreviousFile) {
    ScratchDir dir;
    const std::string path = dir / "run.orx";
    ASSERT_TRUE(WriteFileAtomically(path, Pattern(1000, 9)).ok());

    // The kernel cuts the write off at 4 KiB: a failure in the middle of the
    // data, like a disk that fills while writing.
    struct rlimit old {};
    // The old limit is kept because it applies to the whole process, later tests included.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit raises SIGXFSZ, whose default action ends the process. With the signal
    // ignored, write fails with EFBIG instead, and that is the error under test.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // The hard limit stays as it was: an ordinary process may raise its soft limit again up to the
    // hard one, but cannot raise a lowered hard limit.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Of the 40000 bytes at most 4096 fit, so the error comes after part of the data is written.
    // Limit and handler are put back before the checks, since the test's own output could go to a
    // file and meet the same limit.
    const FileResult r = WriteFileAtomically(path, Pattern(40000, 1));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(r.status, FileStatus::Failed);
    EXPECT_THAT(r.message, HasSubstr(path));
    EXPECT_THAT(r.message, HasSubstr("File too large"));
    EXPECT_THAT(r.message, HasSubstr("The previous file is unchanged."));
    // The 1000 old bytes must be complete: neither cut short nor mixed with the 4096 new ones that
    // got through.
    EXPECT_EQ(Slurp(path), Pattern(1000, 9));
    EXPECT_THAT(dir.Entries(), ElementsAre("run.orx"));
}

TEST(AtomicWrite, FullDiskKeepsThePreviousFileOfEveryFormat) {
    SmallTmpfs disk(64);
    if (!disk.available()) GTEST_SKIP() << disk.why();

    Document doc;
    ResetToDefaults(doc);
    // WriteConfiguration puts orvanex.ini into this directory, so it must point at the small disk
    // before the first write.
    doc.StartDirectory = disk.path();
    ASSERT_TRUE(SaveDataFile(doc, disk / "run.orx").ok()); // 1644 bytes, no points
    ASSERT_TRUE(ExportText(doc, disk / "run.txt").ok());
    ASSERT_TRUE(WriteConfiguration(doc).ok());
    // The three files are read before the disk is filled, as the reference for the comparison at
    // the end.
    const auto oldData = Slurp(disk / "run.orx");
    const auto oldText = Slurp(disk / "run.txt");
    const auto oldConfig = Slurp(disk / "orvanex.ini");
    disk.FillLeaving(8192);

    // Three 6-byte reals for each of 1600 points take 28800 bytes, far more than the 8192 left.
    doc.Data.assign(1600, MeasuredPoint{1, 2e-7, 0.3});
    // Both flags are set by hand so that the later checks can show that a failed save does not
    // clear them.
    doc.DataModified = true;
    doc.Untitled = true;
    {
        // The real free space is checked first: message 4, nothing written.
        const FileResult r = SaveDataFile(doc, disk / "run.orx");
        EXPECT_EQ(r.status, FileStatus::NoSpace);
        EXPECT_EQ(r.message, "Cannot write. Full disk.");
    }
    {
        // The disk fills while writing (the check saw enough room): the
        // failure is named, and nothing is lost.
        FreeSpaceOverride wrong(1u << 30);
        // Same document, same disk: just the reported free space differs, so the save gets past
        // the early check and runs into ENOSPC in the write itself.
        const FileResult r = SaveDataFile(doc, disk / "run.orx");
        EXPECT_EQ(r.status, FileStatus::Failed);
        EXPECT_THAT(r.message, HasSubstr(disk / "run.orx"));
        EXPECT_THAT(r.message, HasSubstr("No space left on device"));
        EXPECT_TRUE(doc.DataModified);
        EXPECT_TRUE(doc.Untitled);

        // The text has to outgrow the rest of the disk too: even five characters a point would
        // make 10000 bytes.
        doc.Data.assign(2000, MeasuredPoint{1234.5, 2e-7, 0.3});
        const FileResult t = ExportText(doc, disk / "run.txt");
        EXPECT_THAT(t.message, HasSubstr("No space left on device"));

        // The old configuration must survive, so its space is not free for the new one: a
        // replacement needs room for a second copy.
        const FileResult c = WriteConfiguration(doc);
        EXPECT_THAT(c.message, HasSubstr("No space left on device"));
    }
    EXPECT_EQ(Slurp(disk / "run.orx"), oldData);
    EXPECT_EQ(Slurp(disk / "run.txt"), oldText);
    EXPECT_EQ(Slurp(disk / "orvanex.ini"), oldConfig);
    // The filler takes up the space; the rest are the three original files. A temporary left by
    // one of the failed writes would be listed here and would also have used up room that the next
    // write counts on.
    EXPECT_THAT(disk.Entries(), ElementsAre("filler", "orvanex.ini", "run.orx", "run.txt"));
}

TEST(AtomicWrite, ReadOnlyFileSystemIsReportedAndThePreviousFileStays) {
    SmallTmpfs disk(256);
    if (!disk.available()) GTEST_SKIP() << disk.why();
    ASSERT_TRUE(WriteFileAtomically(disk / "a.orx", Pattern(50, 4)).ok());
    // The first write has to come before this: afterwards nothing can be created on the disk.
    // Unlike permission bits, a read-only mount also stops the superuser.
    ASSERT_TRUE(disk.MakeReadOnly());
    const FileResult r = WriteFileAtomically(disk / "a.orx", Pattern(60, 5));
    EXPECT_EQ(r.status, FileStatus::Failed);
    EXPECT_THAT(r.message, HasSubstr("Read-only file system"));
    EXPECT_EQ(Slurp(disk / "a.orx"), Pattern(50, 4));
}

// Permissions do not bind the superuser: as root the checks run in a child
// that has become an ordinary user.
TEST(AtomicWrite, NoPermissionIsReportedAndThePreviousFileStays) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "locked");
    std::filesystem::create_directory(dir / "open");
    Spit(dir / "locked/a.orx", Pattern(50, 6));
    Spit(dir / "open/a.orx", Pattern(50, 7));
    const bool root = ::geteuid() == 0;
    const uid_t user = root ? 65534 : ::geteuid(); // nobody
    const gid_t group = root ? 65534 : ::getegid();
    // The two cases need different owners. The user must own "open", or the directory itself would
    // refuse him and the read-only file would never be the cause; "locked" has no write bit for
    // anyone. The scratch directory is opened to 0755 so that the other user can reach both.
    ASSERT_EQ(::chown((dir / "open").c_str(), user, group), 0);
    ASSERT_EQ(::chown((dir / "open/a.orx").c_str(), user, group), 0);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod((dir / "locked").c_str(), 0555); // no new files in here
    ::chmod((dir / "open/a.orx").c_str(),
            0444); // a directory that allows the rename, a file that does not

    // Each case: the write fails with the reason and the file is unchanged.
    auto check = [&]() -> std::string {
        // The checks return text instead of using test macros, because they may run in the forked
        // child, whose recorded failures would never reach the parent. An empty text means that
        // both files passed.
        for (const char* name : {"locked/a.orx", "open/a.orx"}) {
            const std::vector<std::uint8_t> before = Slurp(dir / name);
            const FileResult r = WriteFileAtomically(dir / name, Pattern(60, 8));
            if (r.status != FileStatus::Failed) return std::string(name) + ": written";
            if (r.message.find("Permission denied") == std::string::npos)
                return std::string(name) + ": " + r.message;
            if (r.message.find(name) == std::string::npos)
                return std::string(name) + ": not named in " + r.message;
            if (Slurp(dir / name) != before) return std::string(name) + ": changed";
        }
        return {};
    };
    std::string failure;
    if (!root) {
        failure = check();
    } else {
        // The pipe carries the child's verdict back. It is created before the fork so that both
        // processes hold its ends.
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must leave through _exit: returning from here would carry on with the rest of
        // the test program in a second process.
        if (child == 0) {
            ::close(pipeFds[0]);
            // The group has to change first, since after setuid the process no longer has the
            // right to change it.
            std::string result =
                ::setgid(group) == 0 && ::setuid(user) == 0 ? check() : "cannot become nobody";
            // Success is sent as a word, so that no answer at all can be told apart from it: that
            // is how a crashed child shows.
            if (result.empty()) result = "ok";
            [[maybe_unused]] ssize_t n = ::write(pipeFds[1], result.data(), result.size());
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        char buffer[512];
        ssize_t n;
        // The loop ends at end of file, which comes when the last write end is closed. The parent
        // therefore closed its own copy before; otherwise it would wait for itself.
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
            failure.append(buffer, std::size_t(n));
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (failure.empty())
            failure = "the child ended without an answer";
        else if (failure == "ok")
            failure.clear();
    }
    EXPECT_EQ(failure, "");
    // The contents are compared once more from the parent, independently of what the child
    // reported.
    EXPECT_EQ(Slurp(dir / "locked/a.orx"), Pattern(50, 6));
    EXPECT_EQ(Slurp(dir / "open/a.orx"), Pattern(50, 7));
    ::chmod((dir / "locked").c_str(), 0755);
}

TEST(ReadFile, ReadsAPrefixAndRefusesWhatIsNotAFile) {
    ScratchDir dir;
    Spit(dir / "f", Pattern(100, 0));
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(ReadFilePrefix(dir / "f", 30, out).ok());
    const auto all = Pattern(100, 0);
    EXPECT_EQ(out, std::vector<std::uint8_t>(all.begin(), all.begin() + 30));
    // A limit beyond the end is no error: the result is the 100 bytes there are, without padding.
    // They also replace the 30 bytes of the first read; appending would give 130.
    ASSERT_TRUE(ReadFilePrefix(dir / "f", 1000, out).ok());
    EXPECT_EQ(out.size(), 100u);

    // A FIFO must not hang the reader waiting for a writer.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "sub");
    // An expected refusal. A path that does not exist has a status of its own, Missing, so a
    // caller can tell "not there yet" from "there but unreadable".
    struct Case {
        std::string path;
        FileStatus status;
        std::string reason;
    };
    for (const Case& c : {Case{dir / "absent", FileStatus::Missing, "No such file or directory"},
                          Case{dir / "sub", FileStatus::Failed, "it is a directory"},
                          Case{dir / "pipe", FileStatus::Failed, "it is not a regular file"}}) {
        const FileResult r = ReadFilePrefix(c.path, 100, out);
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_THAT(r.message, HasSubstr("Cannot read \"" + c.path + "\"")) << c.path;
        EXPECT_THAT(r.message, HasSubstr(c.reason)) << c.path;
        // The buffer still held 100 bytes when the first case ran, so this shows that a failed
        // read empties it and leaves no stale data to be used.
        EXPECT_TRUE(out.empty());
    }
}

} // namespace
} // namespace orvanex
