// The journal of "orvanex run" and "orvanex recover", on the executable:
// kill -9 during a run on the real clock, journals of two programs, a run
// that wrote everything, journals that cannot be recovered, and the outputs
// and journals recover must never replace or delete by mistake.

#include "files/data_file.h"
#include "files/journal.h"
#include "model/record_io.h"
#include "tests/files/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Starts the real executable as a child process and judges it by its exit status, its two output
// streams and the files it leaves behind. A Cli gives a test its own folder and sets the
// environment that children inherit, so it must exist before anything is started. Journals come
// from a run killed in the middle or from JournalBytes, whose bytes Plant puts into the journal
// folder, where a test can damage them first. Each start through Cli writes stdout.txt afresh, and
// stderr.txt too unless another name is given, so a test must read a text before the next start
// replaces it.
extern char** environ;

namespace orvanex {
namespace {

namespace fs = std::filesystem;

// A private folder with the program's state, simulator settings and captured output. The folder is
// named after the process alone, so a second Cli in the same process wipes the first one's files.
// The environment it sets stays set after it is gone, until the next Cli sets it again.
struct Cli {
    fs::path dir;
    fs::path state;
    Cli() {
        dir = fs::path(::testing::TempDir()) / ("journal-cli-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        state = dir / "state";
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        ::unsetenv("ORVANEX_DRIVER");
        // The instrument's ownership locks of this test only: other tests
        // claim the simulator at the same time.
        Simulator("clock = real\n");
    }
    // Rewrites the whole settings file, so earlier settings do not add up. `settings` must end
    // with a newline, or lock_dir would be joined to its last line. The temporary stream closes at
    // the end of its statement, so the file is complete before a child can start.
    void Simulator(const std::string& settings) {
        std::ofstream(dir / "sim.conf")
            << settings << "lock_dir = " << (dir / "locks").string() << "\n";
        ::setenv("ORVANEX_SIMULATOR", (dir / "sim.conf").c_str(), 1);
    }
    // Only names the folder and does not create it. It follows `state`, not the environment, so a
    // test that points XDG_STATE_HOME elsewhere must build the path itself.
    fs::path Journals() const { return state / "orvanex"; }
    // Until `count` journals are there (a busy machine starts programs slowly),
    // then a little more for some points.
    void WaitForJournals(std::size_t count) const {
        // Gives up after 1000 sleeps of 10 ms, about 10 s, without failing the test; a missing
        // journal then shows in the caller's own checks.
        for (int k = 0; k < 1000 && JournalFiles(Journals().string()).size() < count; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // At the 10 ms period the tests pass, 300 ms is time for about 30 points.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    // Starts the executable in `dir` and returns without waiting; pass the result to Wait to get
    // the status and reap the child. `args` is taken by value because the program's path is put in
    // front and argv needs pointers to writable characters.
    pid_t Start(std::vector<std::string> args, const std::string& errName = "stderr.txt") {
        args.insert(args.begin(), ORVANEX_EXECUTABLE);
        // The pointers refer into the strings of `args`, so `args` must not change after this
        // until the child is spawned.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        // posix_spawn finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (dir / "stdout.txt").string(), err = (dir / errName).string();
        // Descriptor 1 becomes stdout.txt. O_TRUNC drops what the previous start wrote, so a text
        // belongs to the latest start alone.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const std::string cwd = dir.string();
        // Makes relative names such as "x.orx" land in the test's folder without changing the
        // directory of the test process itself.
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        pid_t pid = -1;
        // The current `environ` is handed over, so the variables set by the constructor and by
        // Simulator reach the child.
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    // Blocks until the child ends. A normal exit gives its status from 0 up, and a signal gives
    // its negated number: a child killed by SIGKILL gives -9, which no exit status can be mistaken
    // for.
    int Wait(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    int Run(const std::vector<std::string>& args) { return Wait(Start(args)); }
    // A file that cannot be opened reads as empty text, so a check that a word is absent would
    // also pass for a missing file.
    std::string Text(const std::string& name) const {
        std::ifstream f(dir / name);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Replaces the constructor's real clock, so call it before the program is started.
    void VirtualClock() { Simulator("clock = virtual\nseed = 3\n"); }
    // Splits at newlines; one at the very end adds no empty last line, so the size is the number
    // of lines printed.
    std::vector<std::string> Lines(const std::string& name) const {
        std::vector<std::string> lines;
        std::istringstream s(Text(name));
        for (std::string line; std::getline(s, line);)
            lines.push_back(line);
        return lines;
    }
};

// A journal as a killed run leaves it: `n` points, then `tail` bytes of a
// block the writer did not finish.
std::vector<std::uint8_t> JournalBytes(std::size_t n,
                                       const std::string& version = ProgramVersion()) {
    // The header comes first, then the points in blocks of at most JournalBlockCapacity. With n =
    // 0 the result is the header alone. Another `version` makes the journal look written by a
    // different program version.
    JournalHeader header;
    header.Version = version;
    header.StartTime = 1700000000;
    // 6 s of program at 0.01 s a point makes 600 points, so a journal of 40 looks like a run
    // broken off early.
    header.ScheduledPoints = 600;
    header.Record.ProgramText.Set("LEVEL(100,6);");
    header.Record.Period = RoundToReal6(0.01);
    std::vector<std::uint8_t> bytes = EncodeJournalHeader(header);
    Points points;
    // Time and potential both follow from k, the current stays the same: point 3 lies at 0.03 s
    // and 0.253 V.
    for (std::size_t k = 0; k < n; ++k)
        points.push_back(
            {RoundToReal6(k * 0.01), RoundToReal6(1e-4), RoundToReal6(0.25 + k * 1e-3)});
    // Each block carries its own number and the index of its first point. The last one takes what
    // is left, n - first, so it may be shorter than the others.
    std::uint32_t sequence = 0;
    for (std::size_t first = 0; first < n; first += JournalBlockCapacity)
        AppendJournalBlock(bytes, sequence++, std::uint32_t(first), points.data() + first,
                           std::min(JournalBlockCapacity, n - first));
    return bytes;
}

// Creates the folders above `path`, replaces a file already there and returns the path, so a test
// can plant and name a journal in one line.
fs::path Plant(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// Reads in binary so that two results can be compared byte for byte. Unlike Cli::Text it takes a
// full path, not a name in the test's folder.
std::string FileText(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// An unreadable file fails the test through EXPECT but does not stop it; a count is returned all
// the same.
std::size_t PointsIn(const fs::path& data) {
    DataFileContents c;
    EXPECT_TRUE(ReadDataFile(data.string(), c).ok()) << data;
    return c.Data.size();
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

TEST(JournalCli, KillNineDuringARunLosesAtMostTheLastSecond) {
    Cli cli;
    // Taken before the start, so that the upper bound below also covers the time the program needs
    // to come up.
    const auto launched = std::chrono::steady_clock::now();
    // The program lasts 60 s, far longer than the wait below, so the kill meets a run still
    // measuring.
    const pid_t run =
        cli.Start({"run", "--period", "10", "--program", "LEVEL(100,60);", "--out", "never.orx"});
    // The run has begun once its journal is there, however long a loaded
    // machine takes to start the program.
    for (int waited = 0; JournalFiles(cli.Journals().string()).empty() && waited < 30000;
         waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(JournalFiles(cli.Journals().string()).empty()) << cli.Text("stderr.txt");
    // Taken after the journal was seen, so the span from here to the kill cannot count any
    // start-up time as measuring.
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const auto killing = std::chrono::steady_clock::now();
    ::kill(run, SIGKILL);
    // The negative value proves that the signal ended the run, not an early exit of its own.
    ASSERT_EQ(cli.Wait(run), -SIGKILL);
    // The run measured at least from its journal seen to the kill sent, at
    // most from the launch to the kill done.
    const double shortest = Seconds(killing - began);
    // With a shortest span of 2.5 s the last recovered point must lie at 1.495 s or later: 1 s may
    // be lost, and 5 ms cover the two delays of 2 ms each.
    const double longest = Seconds(std::chrono::steady_clock::now() - launched);

    // No journal is named here; that works because exactly one can be recovered.
    ASSERT_EQ(cli.Run({"recover", "--out", "recovered.orx"}), 0) << cli.Text("stderr.txt");
    DataFileContents c;
    ASSERT_TRUE(ReadDataFile((cli.dir / "recovered.orx").string(), c).ok());
    // Must stop the test when empty, since back() below needs a point.
    ASSERT_FALSE(c.Data.empty());
    // The schedule from its start, point after point.
    for (std::size_t k = 0; k < c.Data.size(); ++k)
        ASSERT_EQ(c.Data[k].Time, RoundToReal6(double(k) * RoundToReal6(0.01))) << k;
    // The clock starts two settling delays of 2 ms after the journal.
    EXPECT_GE(c.Data.back().Time, shortest - 1.0 - 0.005);
    // On the real clock no point can be later than the whole time from the launch to the child's
    // end, so this bound needs no allowance.
    EXPECT_LE(c.Data.back().Time, longest);
    EXPECT_TRUE(JournalFiles(cli.Journals().string()).empty()) << "deleted once written";
}

TEST(JournalCli, ARunThatWroteEverythingLeavesNoJournal) {
    Cli cli;
    cli.VirtualClock();
    // Two outputs are asked for, so the journal may go only when the data file and the text file
    // are both written.
    ASSERT_EQ(cli.Run({"run", "--out", "a.orx", "--txt", "a.txt"}), 0) << cli.Text("stderr.txt");
    EXPECT_TRUE(JournalFiles(cli.Journals().string()).empty());
}

TEST(JournalCli, TwoProgramsKilledInTurnLeaveTwoJournalsListedApart) {
    Cli cli;
    for (int k = 0; k < 2; ++k) {
        const pid_t run = cli.Start({"run", "--period", "10", "--out", "never.orx"});
        // The first journal stays in the folder, so the second round has to wait for two, not one.
        cli.WaitForJournals(std::size_t(k + 1));
        ::kill(run, SIGKILL);
        cli.Wait(run);
    }
    const std::vector<std::string> journals = JournalFiles(cli.Journals().string());
    ASSERT_EQ(journals.size(), 2u);
    ASSERT_EQ(cli.Run({"recover", "--list"}), 0);
    const std::string listed = cli.Text("stdout.txt");
    for (const std::string& j : journals)
        EXPECT_NE(listed.find(j + "  "), std::string::npos) << listed;
    // One newline for each journal: nothing else is printed to stdout.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 2) << listed;

    // Without a name there is no telling which: refused, nothing deleted.
    EXPECT_EQ(cli.Run({"recover", "--out", "x.orx"}), 2);
    EXPECT_NE(cli.Text("stderr.txt").find("2 journals can be recovered"), std::string::npos);
    EXPECT_EQ(JournalFiles(cli.Journals().string()).size(), 2u);
    // The bare file name settles the choice that was refused above.
    ASSERT_EQ(cli.Run({"recover", fs::path(journals[0]).filename().string(), "--out", "x.orx"}), 0)
        << cli.Text("stderr.txt");
    // Only the named journal goes; the other must survive its neighbour's recovery.
    EXPECT_EQ(JournalFiles(cli.Journals().string()), std::vector<std::string>{journals[1]});
}

TEST(JournalCli, AJournalThatCannotBeRecoveredIsRefusedAndLeftInPlace) {
    Cli cli;
    fs::create_directories(cli.Journals());
    const fs::path foreign = cli.Journals() / "run-foreign.journal";
    std::ofstream(foreign) << "something else";
    // The full path contains a "/", so it is taken as that very file and not looked up in the
    // journal folder.
    EXPECT_EQ(cli.Run({"recover", foreign.string(), "--out", "x.orx"}), 2);
    EXPECT_NE(cli.Text("stderr.txt").find("it is not a journal of Orvanex"), std::string::npos);
    EXPECT_NE(cli.Text("stderr.txt").find("left in place"), std::string::npos);
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_FALSE(fs::exists(cli.dir / "x.orx"));
    // Without a name the foreign file does not count as a candidate. Status 3 means there is
    // nothing to recover, while 2 is a refusal of what was asked.
    EXPECT_EQ(cli.Run({"recover", "--out", "x.orx"}), 3) << "nothing else to recover";
}

TEST(JournalCli, OptionsAreReadLikeEverySubcommands) {
    Cli cli;
    for (const std::vector<std::string>& words : {
             // The first element spells out its type because a bare brace list gives the loop
             // nothing to deduce one from; the others convert to it. The cases are an option given
             // twice, an empty name, two options that exclude each other, --keep without an
             // output, and an unknown option.
             std::vector<std::string>{"recover", "--out", "a.orx", "--out", "b.orx"},
             {"recover", "--out", ""},
             {"recover", "--list", "--out", "a.orx"},
             {"recover", "--keep"},
             {"recover", "--colour"},
         }) {
        EXPECT_EQ(cli.Run(words), 2) << words[1] << " " << words.back();
        EXPECT_NE(cli.Text("stderr.txt").find("orvanex recover: "), std::string::npos);
    }
    // stderr.txt holds the last round only, so this checks the message for --colour.
    EXPECT_NE(cli.Text("stderr.txt").find("unknown option"), std::string::npos);
}

TEST(JournalCli, AFailedWriteKeepsTheJournal) {
    Cli cli;
    const pid_t run = cli.Start({"run", "--period", "10", "--out", "never.orx"});
    cli.WaitForJournals(1);
    ::kill(run, SIGKILL);
    cli.Wait(run);
    // --force gets past the refusal to replace something that exists, so the write itself fails:
    // hence status 1 and not 2.
    fs::create_directories(cli.dir / "taken.orx"); // a directory in the file's place
    EXPECT_EQ(cli.Run({"recover", "--force", "--out", "taken.orx"}), 1);
    EXPECT_NE(cli.Text("stderr.txt").find("is kept"), std::string::npos);
    EXPECT_EQ(cli.Text("stderr.txt").find("recovered"), std::string::npos);
    EXPECT_EQ(JournalFiles(cli.Journals().string()).size(), 1u);
}

TEST(JournalCli, KeepKeepsTheJournalAfterWritingAndWithoutItItGoes) {
    Cli cli;
    const fs::path journal = Plant(cli.Journals() / "run-a.journal", JournalBytes(40));
    ASSERT_EQ(cli.Run({"recover", "--keep", "--out", "a.orx"}), 0) << cli.Text("stderr.txt");
    EXPECT_EQ(PointsIn(cli.dir / "a.orx"), 40u);
    EXPECT_TRUE(fs::exists(journal));
    // Without --keep the journal goes even when a text file is the only output. The run before had
    // to leave it in place for this one to find it.
    ASSERT_EQ(cli.Run({"recover", "--txt", "a.txt"}), 0) << cli.Text("stderr.txt");
    EXPECT_TRUE(fs::exists(cli.dir / "a.txt"));
    EXPECT_FALSE(fs::exists(journal));
}

// An output naming the journal, or reaching it through a link, would be
// written over the journal and then deleted with it.
TEST(DataLost, RecoverRefusesAnOutputThatIsTheJournalOrALinkToIt) {
    Cli cli;
    const fs::path journal = Plant(cli.Journals() / "run-a.journal", JournalBytes(296));
    // Every round compares with this copy, so a refusal that had already touched the journal would
    // show, and the next round still has a whole one to work on.
    const std::string bytes = FileText(journal);
    fs::create_symlink(journal, cli.dir / "link.orx");
    // A hard link has no target to follow: it is a second name of the same file, so comparing
    // paths, even resolved ones, cannot reveal it.
    fs::create_hard_link(journal, cli.dir / "hard.orx");
    for (const std::vector<std::string>& words : {
             // --force does not lift this refusal. In the last case --out is harmless and only
             // --txt reaches the journal, yet new.orx must not appear: all outputs are checked
             // before the first is written.
             std::vector<std::string>{"recover", "--out", journal.string()},
             {"recover", "--out", "link.orx"},
             {"recover", "--force", "--out", "hard.orx"},
             {"recover", "--txt", journal.string()},
             {"recover", "run-a.journal", "--out", "new.orx", "--txt", "link.orx"},
         }) {
        SCOPED_TRACE(words.back());
        EXPECT_EQ(cli.Run(words), 2);
        EXPECT_NE(cli.Text("stderr.txt").find("is the journal itself"), std::string::npos)
            << cli.Text("stderr.txt");
        EXPECT_EQ(cli.Text("stderr.txt").find("recovered"), std::string::npos);
        EXPECT_EQ(FileText(journal), bytes);
        EXPECT_TRUE(fs::is_symlink(cli.dir / "link.orx"));
        EXPECT_FALSE(fs::exists(cli.dir / "new.orx")) << "nothing written";
    }
}

TEST(DataLost, RecoverReplacesADataFileThatExistsOnlyWithForce) {
    Cli cli;
    const fs::path journal = Plant(cli.Journals() / "run-a.journal", JournalBytes(30));
    // Its content need not be a data file, as it is only compared byte for byte; what matters is
    // that something is there.
    Plant(cli.dir / "existing.orx", JournalBytes(1)); // another measurement
    const std::string before = FileText(cli.dir / "existing.orx");
    // A check that follows links would find nothing behind this one, and writing would then create
    // nowhere.orx through it. The link itself has to count as existing.
    fs::create_symlink("nowhere.orx", cli.dir / "dangling.orx");
    for (const std::string& name : {"existing.orx", "dangling.orx"}) {
        EXPECT_EQ(cli.Run({"recover", "--out", name, "--txt", "a.txt"}), 2) << name;
        EXPECT_EQ(cli.Text("stderr.txt"),
                  "orvanex recover: \"" + name + "\" exists: give --force (-f) to replace it\n");
        EXPECT_FALSE(fs::exists(cli.dir / "a.txt")) << "nothing written";
        EXPECT_FALSE(fs::exists(cli.dir / "nowhere.orx"));
        EXPECT_TRUE(fs::exists(journal));
    }
    EXPECT_EQ(FileText(cli.dir / "existing.orx"), before);
    // --keep leaves the journal for the next call, which repeats the replacement with the long
    // form of the option and lets the journal go.
    ASSERT_EQ(cli.Run({"recover", "-f", "--keep", "--out", "existing.orx"}), 0)
        << cli.Text("stderr.txt");
    EXPECT_EQ(PointsIn(cli.dir / "existing.orx"), 30u);
    ASSERT_EQ(cli.Run({"recover", "--force", "--out", "existing.orx"}), 0);
    EXPECT_FALSE(fs::exists(journal));

    // "recovered" only once every output is written.
    Plant(journal, JournalBytes(30));
    // A directory cannot be written as a text file. The expected status is 1, a failed write,
    // although no --force is given, and the journal has to survive because one of the two outputs
    // is missing.
    fs::create_directories(cli.dir / "folder.txt");
    EXPECT_EQ(cli.Run({"recover", "--out", "new.orx", "--txt", "folder.txt"}), 1);
    EXPECT_EQ(cli.Text("stderr.txt").find("recovered"), std::string::npos)
        << cli.Text("stderr.txt");
    EXPECT_NE(cli.Text("stderr.txt").find("is kept"), std::string::npos);
    EXPECT_TRUE(fs::exists(journal));
}

// A bare name is a journal of the journal folder, a path with a "/" that
// file: a file of the current folder that shares a journal's name is never
// taken (and deleted) in its place.
TEST(DataLost, ABareNameIsAJournalOfTheJournalFolderAPathThatFile) {
    Cli cli;
    // The three journals hold 3, 5 and 7 points, so the number recovered tells which file was
    // read.
    const fs::path inFolder = Plant(cli.Journals() / "run-a.journal", JournalBytes(3));
    const fs::path here = Plant(cli.dir / "run-a.journal", JournalBytes(5));
    Plant(cli.dir / "run-b.journal", JournalBytes(7));
    ASSERT_EQ(cli.Run({"recover", "run-a.journal", "--out", "x.orx"}), 0) << cli.Text("stderr.txt");
    EXPECT_EQ(PointsIn(cli.dir / "x.orx"), 3u);
    EXPECT_FALSE(fs::exists(inFolder));
    EXPECT_TRUE(fs::exists(here));

    // The name exists only in the current folder, so it is refused, and the message offers the
    // spelling with "./" that would reach it.
    EXPECT_EQ(cli.Run({"recover", "run-b.journal", "--out", "y.orx"}), 2);
    EXPECT_NE(cli.Text("stderr.txt").find("no journal \"run-b.journal\" in"), std::string::npos)
        << cli.Text("stderr.txt");
    EXPECT_NE(cli.Text("stderr.txt").find("\"./run-b.journal\""), std::string::npos);
    EXPECT_TRUE(fs::exists(cli.dir / "run-b.journal"));
    EXPECT_FALSE(fs::exists(cli.dir / "y.orx"));

    // The same name with "./" now takes the file of 5 points, and that file is the one deleted.
    ASSERT_EQ(cli.Run({"recover", "./run-a.journal", "--out", "z.orx"}), 0);
    EXPECT_EQ(PointsIn(cli.dir / "z.orx"), 5u);
    EXPECT_FALSE(fs::exists(here));
}

TEST(JournalCli, TheListNamesLostPointsAndTheWriterOfEveryJournal) {
    Cli cli;
    // 40 points and a damaged last block of 8 more.
    std::vector<std::uint8_t> damaged = JournalBytes(48);
    // Flips one bit 30 bytes before the end, inside the last block. A damaged block is dropped
    // whole: of 48 points 32 remain and 16 are lost, as the list and the warning below both say.
    damaged[damaged.size() - 30] ^= 0x10;
    Plant(cli.Journals() / "run-1.journal", damaged);
    Plant(cli.Journals() / "run-2.journal", JournalBytes(10, "3.0.1"));
    std::vector<std::uint8_t> other = JournalBytes(10, "3.0.1");
    // Raises the 16-bit format number at byte 8 of the header by one. The program version in the
    // header stays, so the refusal can still name the writer.
    PutU16(other.data() + 8, JournalFormatVersion + 1);
    Plant(cli.Journals() / "run-3.journal", other);
    std::vector<std::uint8_t> cut = JournalBytes(2);
    cut.resize(JournalHeaderSize + 10); // the head of a block, no point of it
    Plant(cli.Journals() / "run-4.journal", cut);
    ASSERT_EQ(cli.Run({"recover", "--list"}), 0) << cli.Text("stderr.txt");
    const std::vector<std::string> lines = cli.Lines("stdout.txt");
    // The journal of the foreign format gets its line as well, and the list still ends with status
    // 0.
    ASSERT_EQ(lines.size(), 4u) << cli.Text("stdout.txt");
    EXPECT_TRUE(lines[3].ends_with("  0 points  (end cut short)")) << lines[3];
    EXPECT_TRUE(lines[0].ends_with("  32 points  (16 lost)")) << lines[0];
    // The writer is named only where its version differs from the program's: the lines of run-1
    // and run-4 end without it.
    EXPECT_TRUE(lines[1].ends_with("  10 points  (written by Orvanex 3.0.1)")) << lines[1];
    EXPECT_NE(lines[2].find("cannot be recovered: it is a journal of format 2, written by "
                            "Orvanex 3.0.1"),
              std::string::npos)
        << lines[2];

    // Another version of the format is recovered like any other.
    ASSERT_EQ(cli.Run({"recover", "run-2.journal", "--out", "v.orx"}), 0) << cli.Text("stderr.txt");
    EXPECT_EQ(PointsIn(cli.dir / "v.orx"), 10u);
    ASSERT_EQ(cli.Run({"recover", "run-1.journal", "--out", "d.orx"}), 0);
    EXPECT_NE(cli.Text("stderr.txt").find("warning: the journal's end was damaged: 16 points lost"),
              std::string::npos)
        << cli.Text("stderr.txt");
}

// Scanning keeps one journal open at a time, so a folder of more journals
// than the process may open descriptors is listed whole.
TEST(JournalCli, ListingMoreJournalsThanOpenFilesAllowedHoldsOneAtATime) {
    Cli cli;
    // 150 journals against 64 descriptors: a scan that kept each file open would run out before
    // the middle of the list.
    constexpr int Limit = 64, Count = 150;
    const std::vector<std::uint8_t> bytes = JournalBytes(2);
    // Counting from 1000 gives every name the same length, run-1000 to run-1149.
    for (int k = 0; k < Count; ++k)
        Plant(cli.Journals() / ("run-" + std::to_string(1000 + k) + ".journal"), bytes);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Only the soft limit is lowered, so the test process may raise it again to the saved value
    // afterwards.
    rlimit low = saved;
    low.rlim_cur = Limit; // inherited by the program started next
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // One after the other: each holds the lock of the journal it reads.
    const int listed = cli.Run({"recover", "--list"});
    // Read now, because the next start empties stdout.txt. Its errors go to choose.txt, so
    // stderr.txt still explains a failure of the list.
    const std::vector<std::string> lines = cli.Lines("stdout.txt");
    const int chosen = cli.Wait(cli.Start({"recover", "--out", "x.orx"}, "choose.txt"));
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // Checked only after the limit is restored: a failing ASSERT leaves the test at once and would
    // leave the low limit to the tests that follow.
    ASSERT_EQ(listed, 0) << cli.Text("stderr.txt");
    ASSERT_EQ(lines.size(), std::size_t(Count));
    for (const std::string& line : lines)
        ASSERT_TRUE(line.ends_with("  2 points")) << line;
    EXPECT_EQ(chosen, 2);
    EXPECT_NE(cli.Text("choose.txt").find("150 journals can be recovered"), std::string::npos)
        << cli.Text("choose.txt").substr(0, 400);
}

// Recovering needs only read access: a journal without write permission,
// or on a read-only disk, is recovered, and kept with a warning, as it
// cannot be deleted.
TEST(JournalCli, AJournalThatCannotBeWrittenIsRecoveredAndKeptWithAWarning) {
    Cli cli;
    const fs::path journal = Plant(cli.Journals() / "run-a.journal", JournalBytes(12));
    // The output needs a folder of its own that any user may write to, since the program may run
    // as another user than the test.
    const fs::path out = cli.dir / "out";
    fs::create_directories(out);
    ::chmod(out.c_str(), 0777);
    ::chmod(journal.c_str(), 0444);
    ::chmod(cli.Journals().c_str(), 0555);
    // Root reads and writes regardless of permissions: as nobody instead.
    std::vector<std::string> as;
    if (::geteuid() == 0) {
        if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to run as another user";
        as = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    // Cli::Start puts the executable first, so it cannot start it by way of setpriv; this does the
    // same with `as` in front. It does not change the directory, which is why the output below is
    // given as a full path.
    auto run = [&](std::vector<std::string> words) {
        if (as.empty()) return cli.Run(words);
        std::vector<std::string> all = as;
        all.push_back(ORVANEX_EXECUTABLE);
        all.insert(all.end(), words.begin(), words.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string o = (cli.dir / "stdout.txt").string(),
                          e = (cli.dir / "stderr.txt").string();
        posix_spawn_file_actions_addopen(&actions, 1, o.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, e.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = -1;
        // posix_spawn does not search PATH, so argv[0] has to be the full path of setpriv. The
        // output files are opened before setpriv gives up root.
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return cli.Wait(pid);
    };
    ASSERT_EQ(run({"recover", "--list"}), 0) << cli.Text("stderr.txt");
    EXPECT_TRUE(cli.Text("stdout.txt").ends_with("  12 points\n")) << cli.Text("stdout.txt");
    // Status 0 although the journal cannot be deleted: the data was written, and the journal left
    // behind is only worth a warning.
    ASSERT_EQ(run({"recover", "--out", (out / "a.orx").string()}), 0) << cli.Text("stderr.txt");
    EXPECT_EQ(PointsIn(out / "a.orx"), 12u);
    const std::string said = cli.Text("stderr.txt");
    EXPECT_NE(said.find("12 points of "), std::string::npos) << said;
    EXPECT_NE(said.find("warning: the journal \"" + journal.string() +
                        "\" is kept: deleting it needs write access to"),
              std::string::npos)
        << said;
    EXPECT_TRUE(fs::exists(journal));
    ::chmod(cli.Journals().c_str(), 0755);
}

TEST(JournalCli, AJournalOnAReadOnlyDiskIsRecoveredAndKept) {
    testing::SmallTmpfs disk(256);
    if (!disk.available()) GTEST_SKIP() << disk.why();
    Cli cli;
    // Planted while the disk can still be written, in the "orvanex" folder below the path that
    // becomes XDG_STATE_HOME. That variable is set after Cli's constructor, which would otherwise
    // overwrite it.
    const fs::path journal = Plant(fs::path(disk / "orvanex") / "run-a.journal", JournalBytes(12));
    if (!disk.MakeReadOnly()) GTEST_SKIP() << "cannot remount read-only";
    ::setenv("XDG_STATE_HOME", disk.path().c_str(), 1);
    ASSERT_EQ(cli.Run({"recover", "--out", "a.orx"}), 0) << cli.Text("stderr.txt");
    EXPECT_EQ(PointsIn(cli.dir / "a.orx"), 12u);
    EXPECT_NE(cli.Text("stderr.txt").find("is kept: deleting it needs write access"),
              std::string::npos)
        << cli.Text("stderr.txt");
    EXPECT_TRUE(fs::exists(journal));
}

TEST(JournalCli, HelpNamesEveryExitStatusAndTheEnvironmentItReads) {
    Cli cli;
    ASSERT_EQ(cli.Run({"recover", "--help"}), 0);
    const std::string help = cli.Text("stdout.txt");
    // The newline and the spaces around each digit match a line of the status table, not a digit
    // somewhere in the text.
    for (const char* word : {"XDG_STATE_HOME", "HOME", "TZ", "--force, -f", "--keep",
                             "Exit status:", "\n  0  ", "\n  1  ", "\n  2  ", "\n  3  "})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

// Every line recover says begins with its prefix, and a name from outside
// is quoted and shown harmless.
TEST(JournalCli, EveryMessageLineHasThePrefixAndQuotesWhatItNames) {
    Cli cli;
    Plant(cli.Journals() / "run-1.journal", JournalBytes(3));
    Plant(cli.Journals() / "run-2.journal", JournalBytes(3));
    // The name holds an escape character that would turn a terminal's text red if printed as it
    // is. Its single byte is no journal, so naming it is refused and the message has to show the
    // name.
    Plant(cli.Journals() / "run-\x1b[31m.journal", {'x'});
    for (const std::vector<std::string>& words : {
             std::vector<std::string>{"recover", "--colour"},
             {"recover", "--out", "x.orx"},
             {"recover", "run-\x1b[31m.journal", "--out", "x.orx"},
             {"recover", "missing.journal", "--out", "x.orx"},
         }) {
        SCOPED_TRACE(words[1]);
        EXPECT_EQ(cli.Run(words), 2);
        const std::vector<std::string> lines = cli.Lines("stderr.txt");
        ASSERT_FALSE(lines.empty());
        for (const std::string& line : lines)
            EXPECT_TRUE(line.starts_with("orvanex recover: ")) << line;
        // The raw escape byte must not reach the output in any round, whether or not the message
        // names that file.
        EXPECT_EQ(cli.Text("stderr.txt").find('\x1b'), std::string::npos);
    }
    EXPECT_NE(cli.Text("stderr.txt").find("no journal \"missing.journal\""), std::string::npos);
    // Run once more because the round with missing.journal has replaced stderr.txt. The escape
    // byte must now appear as the four visible characters \x1b.
    cli.Run({"recover", "run-\x1b[31m.journal", "--out", "x.orx"});
    EXPECT_NE(cli.Text("stderr.txt").find("run-\\x1b[31m.journal\": it is not a journal"),
              std::string::npos)
        << cli.Text("stderr.txt");
}

} // namespace
} // namespace orvanex
