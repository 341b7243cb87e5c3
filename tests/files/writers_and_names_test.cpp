// What a writer must never lose or leave: a second name of the data file that
// does not exist yet, a file of the same name that is already there, the
// temporaries of writers that were killed. And how outside names appear in
// the file layer's messages.

#include "files/config_file.h"
#include "files/data_file.h"
#include "files/file_io.h"
#include "files/paths.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

namespace orvanex {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScratchDir;
using testing::Slurp;
using testing::Spit;

TEST(DataLost, ALinkNamesItsTargetAlsoBeforeTheTargetExists) {
    ScratchDir dir;
    fs::create_directory(dir / "sub");
    fs::create_directory_symlink(dir / "sub", dir / "alias");
    fs::create_symlink("m.orx", dir / "link.txt");           // relative, dangling
    fs::create_symlink(dir / "link.txt", dir / "chain.txt"); // a link to that link
    fs::create_symlink("../m.orx", dir / "sub/up.txt");      // relative to its own directory
    fs::create_symlink("other.orx", dir / "elsewhere.txt");  // dangling, to another file
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    struct Case {
        std::string a, b;
        bool same;
    };
    for (const Case& c : {
             Case{dir / "m.orx", dir / "link.txt", true},
             Case{dir / "link.txt", dir / "m.orx", true},
             Case{dir / "m.orx", dir / "chain.txt", true},
             Case{dir / "m.orx", dir / "alias/up.txt", true},
             Case{dir / "m.orx", dir / "elsewhere.txt", false},
             Case{dir / "m.orx", dir / "loop-a", false},
             Case{dir / "link.txt", dir / "elsewhere.txt", false},
         })
        EXPECT_EQ(SamePath(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_FALSE(fs::exists(dir / "m.orx"));
}

TEST(DataLost, ANewFileNeverReplacesAnother) {
    ScratchDir dir;
    const std::vector<std::uint8_t> mine = {1, 2, 3};
    Spit(dir / "there.orx", std::string("kept"));
    fs::create_symlink("target.orx", dir / "dangling.orx");
    for (const char* name : {"there.orx", "dangling.orx"}) {
        SCOPED_TRACE(name);
        bool taken = false;
        const FileResult r = WriteNewFile(dir / name, mine, &taken);
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(taken);
    }
    EXPECT_EQ(Slurp(dir / "there.orx"), (std::vector<std::uint8_t>{'k', 'e', 'p', 't'}));
    EXPECT_FALSE(fs::exists(dir / "target.orx")) << "not created through the link";

    bool taken = true;
    ASSERT_TRUE(WriteNewFile(dir / "new.orx", mine, &taken).ok());
    EXPECT_FALSE(taken);
    EXPECT_EQ(Slurp(dir / "new.orx"), mine);
    EXPECT_FALSE(WriteNewFile(dir / "missing/new.orx", mine, &taken).ok());
    EXPECT_FALSE(taken) << "a failure of another kind is not a clash";
}

// A process that has ended and been reaped: its pid is free.
long DeadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// The name of a temporary with one of its parts replaced (0 pid, 1 start,
// 2 host, 3 boot, 4 serial).
std::string WithPart(std::string name, int part, const std::string& value) {
    const std::string start = ".orvanex-";
    std::size_t from = start.size();
    for (int k = 0; k < part; ++k)
        from = name.find('-', from) + 1;
    std::size_t to = name.find(part == 4 ? '.' : '-', from);
    return name.replace(from, to - from, value);
}

TEST(DataLost, TheNextWriterRemovesOnlyTheTemporariesOfWritersThatAreGone) {
    ScratchDir dir;
    const long self = ::getpid();
    const std::uint64_t selfStart = ProcessStartTicks(self).value();

    // A writer that is still at work: a child that sleeps until it is killed.
    const pid_t live = ::fork();
    if (live == 0) {
        ::pause();
        ::_exit(0);
    }
    std::optional<std::uint64_t> liveStart;
    for (int i = 0; i < 100 && !liveStart; ++i)
        liveStart = ProcessStartTicks(live);
    ASSERT_TRUE(liveStart);

    const std::string ofDead = TemporaryFileName(DeadPid(), 1234, 7);
    const std::string ofReusedPid = TemporaryFileName(live, *liveStart + 1, 8);
    const std::string ofEarlierBoot =
        WithPart(TemporaryFileName(live, *liveStart, 9), 3, "0badb007");
    const std::string ofLive = TemporaryFileName(live, *liveStart, 10);
    const std::string ofSelf = TemporaryFileName(self, selfStart, 11);
    const std::string ofOtherMachine = WithPart(TemporaryFileName(DeadPid(), 1, 12), 2, "0e1se0e1");
    for (const std::string& name :
         {ofDead, ofReusedPid, ofEarlierBoot, ofLive, ofSelf, ofOtherMachine})
        Spit(dir / name, std::string("partial"));

    // Names near the pattern and things that are no regular file of this
    // user are never touched, even with a dead writer's name.
    const long dead = DeadPid();
    const std::vector<std::string> others = {
        ".orvanex-" + std::to_string(dead) + "-3.tmp", // another pattern
        TemporaryFileName(dead, 1, 13) + ".orx",           "x" + TemporaryFileName(dead, 1, 14),
        WithPart(TemporaryFileName(dead, 1, 15), 4, "1a"), "data.orx",
    };
    for (const std::string& name : others)
        Spit(dir / name, std::string("other"));
    const std::string asDirectory = TemporaryFileName(dead, 1, 16);
    const std::string asLink = TemporaryFileName(dead, 1, 17);
    const std::string ofOtherUser = TemporaryFileName(dead, 1, 18);
    fs::create_directory(dir / asDirectory);
    fs::create_symlink("data.orx", dir / asLink);
    Spit(dir / ofOtherUser, std::string("theirs"));
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) ASSERT_EQ(::chown((dir / ofOtherUser).c_str(), 65534, 65534), 0);

    ASSERT_TRUE(WriteFileAtomically(dir / "m.orx", std::vector<std::uint8_t>{1}).ok());
    ::kill(live, SIGKILL);
    ::waitpid(live, nullptr, 0);

    std::vector<std::string> expected = others;
    for (const std::string& name :
         {ofLive, ofSelf, ofOtherMachine, asDirectory, asLink, std::string("m.orx")})
        expected.push_back(name);
    if (asRoot) expected.push_back(ofOtherUser);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.Entries(), expected);

    // The live writer has gone now; the next write takes its file too.
    ASSERT_TRUE(WriteFileAtomically(dir / "m.orx", std::vector<std::uint8_t>{2}).ok());
    EXPECT_FALSE(fs::exists(dir / ofLive));
    EXPECT_TRUE(fs::exists(dir / ofSelf)) << "this process is still at work";
}

TEST(SilentValues, FileMessagesShowOutsideNamesQuotedAndCut) {
    ScratchDir dir;
    // A configuration whose method name would clear the screen, with a
    // period that is corrected.
    Document doc;
    ResetToDefaults(doc);
    doc.Methods.MethodNames[0].Set("\x1b[2J\x1b]0;x\x07");
    doc.Methods.Methods[0].Period = 0;
    Spit(dir / "orvanex.ini", EncodeConfiguration(doc.Methods, doc.Config));
    Document read;
    const FileResult r = ReadConfiguration(read, dir / "orvanex.ini");
    EXPECT_EQ(r.status, FileStatus::Corrected);
    EXPECT_THAT(r.message, HasSubstr("method \"\\x1b[2J\\x1b]0;x\\x07\" became 0.01 s"));
    EXPECT_EQ(r.message.find('\x1b'), std::string::npos);

    // A name of a thousand characters with a line break in it.
    const std::string name = std::string(500, 'a') + "\n" + std::string(499, 'b');
    DataFileContents contents;
    const FileResult missing = ReadDataFile(dir / ("x/" + name), contents);
    const FileResult cannot = WriteFileAtomically(dir / ("missing/" + name), {});
    for (const std::string& message :
         {missing.message, CannotReadMessage(name, "reason"), cannot.message}) {
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_LT(message.size(), 400u);
        EXPECT_THAT(message, HasSubstr("\xE2\x80\xA6"));
    }
    EXPECT_THAT(CannotReadMessage("a\nb.orx", "reason"), HasSubstr("\"a\\nb.orx\""));
}

} // namespace
} // namespace orvanex
