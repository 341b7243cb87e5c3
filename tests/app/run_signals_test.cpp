// The executable under signals and limits a user or the system may impose:
// a closed pipe, a file-size limit, a closed terminal, stop signals to the
// window, and instruments that stop answering or whose clock stands still.
// Each case runs the program as a child process; a child still running at
// its deadline is killed and fails the test.

#include "files/data_file.h"
#include "files/journal.h"
#include "tests/files/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvanex {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

std::string Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void Pause(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// One run of the executable in `dir`, standard error to a file.
class Child {
public:
    struct Options {
        std::vector<std::string> args;
        std::map<std::string, std::string> env; // added to the test's own
        rlim_t fileSizeLimit = RLIM_INFINITY;
        int stdoutFd = -1; // default: a file in the directory
        std::string cwd;   // default: the directory
    };

    Child(const fs::path& dir, const Options& o) : dir_(dir) {
        std::vector<std::string> args = {ORVANEX_EXECUTABLE};
        args.insert(args.end(), o.args.begin(), o.args.end());
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::size_t eq = entry.find('=');
            if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        env.erase("ORVANEX_DRIVER");
        env.erase("ORVANEX_SIMULATOR");
        for (const auto& [k, v] : o.env)
            env[k] = v;
        std::vector<std::string> envText;
        for (const auto& [k, v] : env)
            envText.push_back(k + "=" + v);
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string errPath = (dir / "stderr.txt").string();
        const std::string outPath = (dir / "stdout.txt").string();
        const std::string cwd = o.cwd.empty() ? dir.string() : o.cwd;

        pid_ = fork();
        if (pid_ == 0) {
            // Only calls that are safe after fork until exec.
            if (chdir(cwd.c_str()) != 0) _exit(126);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int out = o.stdoutFd >= 0 ? o.stdoutFd
                                      : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || out < 0) _exit(126);
            dup2(out, 1);
            dup2(err, 2);
            int null = open("/dev/null", O_RDONLY);
            if (null >= 0) dup2(null, 0);
            if (o.fileSizeLimit != RLIM_INFINITY) {
                rlimit limit{o.fileSizeLimit, o.fileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &raw_, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal) const { kill(pid_, signal); }
    bool Running() { return !Poll(); }
    // True when the child ended within `seconds`.
    bool Wait(double seconds) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!Poll()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            Pause(0.01);
        }
        return true;
    }
    bool Exited() const { return done_ && WIFEXITED(raw_); }
    int Status() const { return WIFEXITED(raw_) ? WEXITSTATUS(raw_) : -1; }
    std::string How() const {
        if (!done_) return "still running";
        if (WIFSIGNALED(raw_)) return "killed by signal " + std::to_string(WTERMSIG(raw_));
        return "exit status " + std::to_string(WEXITSTATUS(raw_));
    }
    std::string Err() const { return Slurp(dir_ / "stderr.txt"); }
    // Whether the child has a handler for `signal` (it is ready for it).
    bool Catches(int signal) const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigCgt:", 0) == 0)
                return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
        return false;
    }

private:
    bool Poll() {
        if (done_) return true;
        if (waitpid(pid_, &raw_, WNOHANG) == pid_) done_ = true;
        return done_;
    }

    fs::path dir_;
    pid_t pid_ = -1;
    int raw_ = 0;
    bool done_ = false;
};

class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) /
               (std::string("signals-") + info->name() + "-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "locks");
        // The journals of the runs of this test.
        ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The simulator with a resistor; the virtual clock runs as fast as it can.
    std::map<std::string, std::string> Simulator(bool virtualClock) {
        const fs::path config = dir_ / "simulator.conf";
        std::ofstream(config) << "clock = " << (virtualClock ? "virtual" : "real")
                              << "\ncell = resistor\nseed = 5\nlock_dir = "
                              << (dir_ / "locks").string() << "\n";
        return {{"ORVANEX_SIMULATOR", config.string()}};
    }
    std::map<std::string, std::string> HostileDriver(const std::string& mode) {
        fs::remove(Misbehaving());
        return {{"ORVANEX_DRIVER", HOSTILE_DRIVER_LIBRARY},
                {"ORVANEX_HOSTILE", mode},
                {"ORVANEX_HOSTILE_MARK", Misbehaving().string()}};
    }
    // The file the hostile driver makes as it starts to misbehave.
    fs::path Misbehaving() const { return dir_ / "misbehaving"; }
    // Until the hostile driver misbehaves (the run got that far), however
    // slowly the machine runs the child; false when the child ended first.
    bool WaitUntilMisbehaving(Child& child) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(Misbehaving())) {
            if (!child.Running() || std::chrono::steady_clock::now() > deadline) return false;
            Pause(0.01);
        }
        return true;
    }

    std::vector<std::string> Entries(const std::string& prefix) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(prefix, 0) == 0) names.push_back(name);
        }
        return names;
    }
    // The points of the one rescue file the run left.
    Points Rescued() const {
        const auto names = Entries("orvanex-unsaved-");
        EXPECT_EQ(names.size(), 1u);
        DataFileContents file;
        if (!names.empty()) EXPECT_TRUE(ReadDataFile((dir_ / names[0]).string(), file).ok());
        return file.Data;
    }
    Points Read(const std::string& name) const {
        DataFileContents file;
        EXPECT_TRUE(ReadDataFile((dir_ / name).string(), file).ok()) << name;
        return file.Data;
    }

    std::vector<std::string> Journals() const {
        return JournalFiles((dir_ / "state" / "orvanex").string());
    }
    // Until the child takes stop signals (a slow start, under a sanitizer,
    // is not mistaken for a run), then 0.8 s of its run.
    static void StartedMeasuring(Child& child) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!child.Catches(SIGINT) && child.Running() &&
               std::chrono::steady_clock::now() < deadline)
            Pause(0.01);
        Pause(0.8);
    }
    // Until standard error holds `text` or the child has ended.
    static bool WaitForMessage(Child& child, const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (child.Err().find(text) == std::string::npos) {
            if (!child.Running() || std::chrono::steady_clock::now() > deadline) return false;
            Pause(0.01);
        }
        return true;
    }

    fs::path dir_;
};

// Every point of a run on the hostile driver was measured in full: 0.1 V.
void ExpectMeasured(const Points& points, std::size_t fewest, std::size_t most) {
    EXPECT_GE(points.size(), fewest);
    EXPECT_LE(points.size(), most);
    for (std::size_t k = 0; k < points.size(); ++k)
        ASSERT_NEAR(points[k].Potential, 0.1, 1e-3) << "point " << k;
}

using DataLost = ProcessTest;
using Hangs = ProcessTest;
using SilentValues = ProcessTest;

// Lines of a file another process writes, once it has `lines` of them.
bool WaitForLines(const fs::path& file, long lines, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = Slurp(file);
        if (std::count(text.begin(), text.end(), '\n') >= lines) return true;
        Pause(0.01);
    }
    return false;
}

// The first number after `before` in `text`, or -1.
long NumberAfter(const std::string& text, const std::string& before) {
    const std::size_t at = text.find(before);
    if (at == std::string::npos) return -1;
    return std::strtol(text.c_str() + at + before.size(), nullptr, 10);
}

long Occurrences(const std::string& text, const std::string& what) {
    long n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(DataLost, AClosedPipeOnStandardOutputIsAWriteErrorAndTheMeasurementIsRescued) {
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    Child::Options o;
    o.args = {"run", "--program", "LEVEL(100,1);", "--period", "10"};
    o.env = Simulator(true);
    o.stdoutFd = pipe[1];
    close(pipe[0]); // the reader has gone before anything was written
    Child child(dir_, o);
    close(pipe[1]);
    ASSERT_TRUE(child.Wait(30));

    EXPECT_EQ(child.How(), "exit status 1") << child.Err();
    EXPECT_THAT(child.Err(), HasSubstr("cannot write the text export to standard output: "
                                       "Broken pipe"));
    EXPECT_THAT(child.Err(), HasSubstr("the measurement was kept in "));
    EXPECT_EQ(Rescued().size(), 100u);
}

TEST_F(DataLost, AFileSizeLimitIsAWriteErrorThatLeavesNoTemporaryFile) {
    // The sizes without a limit; the limit lies between them.
    Child::Options sizes;
    sizes.args = {"run",   "--program", "LEVEL(100,2);", "--period", "1",
                  "--out", "m.orx",     "--txt",         "m.txt"};
    sizes.env = Simulator(true);
    {
        Child child(dir_, sizes);
        ASSERT_TRUE(child.Wait(60));
        ASSERT_EQ(child.How(), "exit status 0") << child.Err();
    }
    const auto dataSize = fs::file_size(dir_ / "m.orx");
    const auto textSize = fs::file_size(dir_ / "m.txt");
    ASSERT_LT(dataSize, textSize) << "the data file fits where the text export does not";
    const rlim_t limit = (dataSize + textSize) / 2;

    struct Row {
        const char* name;
        std::vector<std::string> args;
        bool rescued;
    };
    for (const Row& row :
         {Row{"run",
              {"run", "--program", "LEVEL(100,2);", "--period", "1", "--txt", "t.txt"},
              true},
          Row{"export", {"export", "m.orx", "t.txt"}, false}}) {
        SCOPED_TRACE(row.name);
        Child::Options o;
        o.args = row.args;
        o.env = Simulator(true);
        o.fileSizeLimit = limit;
        Child child(dir_, o);
        ASSERT_TRUE(child.Wait(60));
        EXPECT_EQ(child.How(), "exit status 1") << child.Err();
        EXPECT_THAT(child.Err(), HasSubstr("File too large"));
        EXPECT_FALSE(fs::exists(dir_ / "t.txt"));
        EXPECT_TRUE(Entries(".orvanex-").empty()) << "no temporary file is left";
        if (row.rescued) EXPECT_EQ(Rescued().size(), 2000u);
    }
}

// The reader of --stream goes after one line, as "head -1" does: the files
// named still get every point and the journal goes; only a run whose stream
// was its one output keeps the points elsewhere.
TEST_F(DataLost, AStreamWhoseReaderLeavesEndsWithItsOwnStatusOnceTheFilesAreWritten) {
    struct Row {
        std::vector<std::string> outputs;
        int status;
    };
    for (const Row& row : {Row{{"--out", "s.orx"}, 6}, Row{{"--txt", "s.txt"}, 6},
                           Row{{"--out", "s.orx", "--txt", "s.txt"}, 6}, Row{{}, 1}}) {
        SCOPED_TRACE(row.outputs.empty() ? "the stream alone" : row.outputs.back());
        for (const char* name : {"s.orx", "s.txt"})
            fs::remove(dir_ / name);
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename().string().rfind("orvanex-unsaved-", 0) == 0) fs::remove(e);
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0); // the child holds no reading end
        Child::Options o;
        o.args = {"run", "--program", "LEVEL(100,1);", "--period", "10", "--stream"};
        o.args.insert(o.args.end(), row.outputs.begin(), row.outputs.end());
        o.env = Simulator(false);
        o.stdoutFd = pipe[1];
        Child child(dir_, o);
        close(pipe[1]);
        // One line, then the reader is gone.
        std::string line;
        for (char c = 0; c != '\n' && ::read(pipe[0], &c, 1) == 1;)
            line += c;
        close(pipe[0]);
        ASSERT_TRUE(child.Wait(30)) << child.Err();
        EXPECT_EQ(line.rfind("0\t", 0), 0u) << line;

        EXPECT_EQ(child.How(), "exit status " + std::to_string(row.status)) << child.Err();
        if (row.status == 6) {
            EXPECT_THAT(child.Err(),
                        HasSubstr("orvanex run: the standard output was closed before the last "
                                  "point: the stream ended early\n"));
            EXPECT_THAT(child.Err(), Not(HasSubstr("cannot write")));
            EXPECT_TRUE(Entries("orvanex-unsaved-").empty());
            EXPECT_TRUE(Journals().empty()) << "every file asked for was written";
            if (fs::exists(dir_ / "s.orx")) EXPECT_EQ(Read("s.orx").size(), 100u);
            if (fs::exists(dir_ / "s.txt")) {
                const std::string text = Slurp(dir_ / "s.txt");
                EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 104) << "every point";
            }
            EXPECT_TRUE(fs::exists(dir_ / row.outputs[1]));
        } else {
            EXPECT_THAT(child.Err(), HasSubstr("not every point reached the standard output"));
            EXPECT_EQ(Rescued().size(), 100u);
            EXPECT_EQ(Journals().size(), 1u);
        }
    }
}

// One file system holds the journals, the working directory and the
// temporary one, and it is full: the journal, the data file and both rescues
// fail. The journal's failure is told while the run measures; at the end,
// exactly which copy holds which points, and what is lost.
TEST_F(DataLost, OnAFullDiskTheRunSaysExactlyWhatWasKeptWhere) {
    testing::SmallTmpfs disk(512);
    if (!disk.available()) GTEST_SKIP() << disk.why();
    const std::string work = disk / "work", state = disk / "state", tmp = disk / "tmp";
    const std::string journals = state + "/orvanex";
    struct Row {
        const char* name;
        std::uint64_t leave; // free bytes: none, or a page for the journal's start
    };
    for (const Row& row : {Row{"full", 0}, Row{"one page left", 4096}}) {
        SCOPED_TRACE(row.name);
        for (const std::string& d : {work, state, tmp, disk / "filler"})
            fs::remove_all(d);
        for (const std::string& d : {work, tmp})
            fs::create_directories(d);
        disk.FillLeaving(row.leave);
        Child::Options o;
        o.args = {"run", "--program", "LEVEL(100,2);", "--period", "10", "--out", "m.orx"};
        o.env = Simulator(false);
        o.env["XDG_STATE_HOME"] = state;
        o.env["TMPDIR"] = tmp;
        o.cwd = work;
        Child child(dir_, o);
        EXPECT_TRUE(WaitForMessage(child, "orvanex run: warning: The journal of this run could not "
                                          "be"))
            << "told while the run measures: " << child.Err();
        ASSERT_TRUE(child.Wait(30)) << child.Err();
        EXPECT_EQ(child.How(), "exit status 1") << child.Err();
        const std::string err = child.Err();
        EXPECT_THAT(err, HasSubstr("orvanex run: cannot write \"m.orx\": the disk is full\n"));
        EXPECT_THAT(err, HasSubstr("orvanex run: the measurement could not be kept in any file: "
                                   "cannot write \"" +
                                   work + "/orvanex-unsaved-"));
        EXPECT_THAT(err, HasSubstr(".orx\": the disk is full; cannot write \"" + tmp +
                                   "/orvanex-unsaved-"));
        EXPECT_THAT(err, Not(HasSubstr("keeps the measurement")));
        const std::vector<std::string> left = JournalFiles(journals);
        if (row.leave == 0) {
            EXPECT_THAT(err, HasSubstr("warning: The journal of this run could not be created in "
                                       "\"" +
                                       journals + "\": No space left on device."));
            EXPECT_TRUE(left.empty());
            EXPECT_THAT(err, HasSubstr("orvanex run: the 200 points measured are lost\n"));
        } else {
            ASSERT_EQ(left.size(), 1u) << err;
            JournalContents kept;
            ASSERT_TRUE(ReadJournal(left[0], kept).ok());
            EXPECT_FALSE(kept.Damaged) << "no half-written block at its end";
            const std::size_t k = kept.Data.size();
            EXPECT_GT(k, 0u);
            EXPECT_LT(k, 200u);
            const std::string n = std::to_string(k);
            EXPECT_THAT(err,
                        HasSubstr("warning: The journal of this run could not be written (\"" +
                                  left[0] + "\"): No space left on device. It keeps the first " +
                                  n + " points"));
            EXPECT_THAT(err, HasSubstr("orvanex run: the journal \"" + left[0] +
                                       "\" keeps only the first " + n +
                                       " of the 200 points measured (orvanex recover)\n"));
            EXPECT_THAT(err, HasSubstr("orvanex run: the last " + std::to_string(200 - k) +
                                       " of the 200 points measured are lost\n"));
        }
        // The warning came before the end of the run.
        EXPECT_LT(err.find("warning: The journal"), err.find("200 of 200 points measured"));
    }
}

TEST_F(DataLost, AClosedTerminalStopsARunAndKeepsThePoints) {
    Child::Options o;
    o.args = {"run", "--program", "LEVEL(100,30);", "--period", "10", "--out", "h.orx"};
    o.env = Simulator(false);
    Child child(dir_, o);
    StartedMeasuring(child);
    child.Signal(SIGHUP);
    ASSERT_TRUE(child.Wait(10)) << child.Err();
    EXPECT_EQ(child.How(), "exit status 5") << child.Err(); // stopped, points written
    EXPECT_THAT(child.Err(), HasSubstr("orvanex run: stopped: "));
    const Points points = Read("h.orx");
    EXPECT_GT(points.size(), 5u);
    EXPECT_LT(points.size(), 3000u);
}

// Whether process `pid` has `path` open.
bool HasOpen(pid_t pid, const fs::path& path) {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
        if (fs::read_symlink(fd.path(), error) == path) return true;
    return false;
}

// The window's start offers a journal the killed command line left; SIGTERM
// and SIGHUP then end the window from within that question, and it stays for
// the next start, which offers it again. SIGINT, its terminal's Ctrl-C, is
// ignored while a dialog is open, as ever.
TEST_F(DataLost, TheSessionsEndQuitsTheWindowFromWithinADialogAndTheJournalStays) {
    const fs::path state = dir_ / "state";
    const fs::path journals = state / "orvanex";
    std::map<std::string, std::string> env = Simulator(false);
    env["XDG_STATE_HOME"] = state.string();
    env["XDG_CONFIG_HOME"] = (dir_ / "config").string();
    env["QT_QPA_PLATFORM"] = "offscreen";
    std::string journal;
    JournalContents left;
    {
        Child::Options o;
        o.args = {"run", "--program", "LEVEL(100,30);", "--period", "10", "--out", "k.orx"};
        o.env = env;
        Child run(dir_, o);
        for (int i = 0; i < 2000 && run.Running(); ++i) {
            const auto files = JournalFiles(journals.string());
            if (!files.empty() && ReadJournal(files[0], left).ok() && left.Data.size() >= 5) {
                journal = files[0];
                break;
            }
            Pause(0.01);
        }
        ASSERT_FALSE(journal.empty()) << run.Err();
        run.Signal(SIGKILL);
        ASSERT_TRUE(run.Wait(10));
        ASSERT_TRUE(ReadJournal(journal, left).ok());
    }
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        Child::Options o;
        o.env = env;
        Child window(dir_, o);
        // Its lock taken: the question is being asked.
        for (int i = 0; i < 2000 && window.Running() && !HasOpen(window.Pid(), journal); ++i)
            Pause(0.01);
        ASSERT_TRUE(HasOpen(window.Pid(), journal)) << "the journal is not offered";
        if (signal == SIGTERM) {
            window.Signal(SIGINT);
            for (int i = 0; i < 1000 && window.Err().find("a dialog is open") == std::string::npos;
                 ++i)
                Pause(0.01);
            EXPECT_THAT(window.Err(), HasSubstr("a stop signal was ignored: a dialog is open"));
            EXPECT_TRUE(window.Running());
        }
        window.Signal(signal);
        ASSERT_TRUE(window.Wait(15)) << "the question is still waiting";
        EXPECT_EQ(window.How(), "exit status 0") << window.Err();
        JournalContents kept;
        ASSERT_TRUE(ReadJournal(journal, kept).ok()) << "the journal is gone";
        EXPECT_EQ(kept.Data, left.Data);
    }
}

TEST_F(DataLost, EveryStopSignalEndsAWindowWithNothingUnsaved) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        Child::Options o;
        o.env = Simulator(false);
        o.env["QT_QPA_PLATFORM"] = "offscreen";
        Child child(dir_, o);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!child.Catches(signal) && child.Running() &&
               std::chrono::steady_clock::now() < deadline)
            Pause(0.02);
        child.Signal(signal);
        ASSERT_TRUE(child.Wait(15)) << child.Err();
        EXPECT_EQ(child.How(), "exit status 0") << child.Err();
    }
}

TEST_F(Hangs, CtrlCStopsARunWhoseClockStandsStillAndWithoutItTheRunEndsByItself) {
    struct Row {
        const char* mode;
        bool interrupt;
        int status;
        const char* message;
    };
    for (const Row& row : {Row{"frozen-clock", true, 5, "orvanex run: stopped: "},
                           Row{"frozen-clock", false, 4, "The instrument's clock did not advance"},
                           Row{"backward-clock", false, 4, "did not advance for 2.1 s"}}) {
        SCOPED_TRACE(std::string(row.mode) + (row.interrupt ? " + Ctrl-C" : ""));
        fs::remove(dir_ / "f.orx");
        Child::Options o;
        o.args = {"run", "--program", "LEVEL(100,30);", "--period", "10", "--out", "f.orx"};
        o.env = HostileDriver(row.mode);
        Child child(dir_, o);
        if (row.interrupt) {
            ASSERT_TRUE(WaitUntilMisbehaving(child)) << child.Err();
            child.Signal(SIGINT);
        }
        ASSERT_TRUE(child.Wait(10)) << child.Err();
        EXPECT_EQ(child.How(), "exit status " + std::to_string(row.status)) << child.Err();
        EXPECT_THAT(child.Err(), HasSubstr(row.message));
        // The clock stands from 0.3 s on: the points before are all kept.
        ExpectMeasured(Read("f.orx"), 20, 40);
    }
}

TEST_F(Hangs, ASecondCtrlCOrSigtermEndsARunWhoseDriverCallNeverReturns) {
    struct Row {
        const char* mode;
        std::vector<int> signals;
        const char* output;
    };
    for (const Row& row :
         {Row{"hang-read", {SIGINT, SIGINT}, "--out"}, Row{"hang-timer", {SIGINT, SIGINT}, "--txt"},
          Row{"hang-read", {SIGTERM}, "--out"}}) {
        SCOPED_TRACE(std::string(row.mode) + " " + std::to_string(row.signals.size()));
        for (const char* name : {"g.orx", "g.txt"})
            fs::remove(dir_ / name);
        Child::Options o;
        o.args = {"run", "--program", "LEVEL(100,30);", "--period", "10", row.output};
        o.args.push_back(std::string(row.output) == "--out" ? "g.orx" : "g.txt");
        o.env = HostileDriver(row.mode);
        Child child(dir_, o);
        ASSERT_TRUE(WaitUntilMisbehaving(child)) << child.Err();
        for (std::size_t k = 0; k < row.signals.size(); ++k) {
            if (k > 0) {
                Pause(0.5);
                ASSERT_TRUE(child.Running()) << "the first Ctrl-C waits for the instrument";
            }
            child.Signal(row.signals[k]);
        }
        ASSERT_TRUE(child.Wait(10)) << child.Err();
        EXPECT_EQ(child.How(), "exit status 4") << child.Err();
        EXPECT_THAT(child.Err(), HasSubstr("the instrument did not answer: ending without it"));
        if (std::string(row.output) == "--out") {
            ExpectMeasured(Read("g.orx"), 20, 40);
        } else {
            const std::string text = Slurp(dir_ / "g.txt");
            EXPECT_EQ(text.rfind("Orvanex\r\n", 0), 0u);
            EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 20);
        }
    }
}

// A run whose process is stopped for 5 s (SIGSTOP, then SIGCONT: a laptop
// suspended, a stalled machine) keeps its schedule and ends with exit 0 and
// every point; the points of the stop, taken at once after it, are told as
// late once, noted in the file's description, and reported by info.
TEST_F(SilentValues, ARunStoppedForFiveSecondsKeepsItsScheduleAndTellsOfItsLatePoints) {
    Child::Options o;
    o.args = {"run", "--program", "LEVEL(100,10);", "--period", "10", "--out", "s.orx", "--stream"};
    o.env = Simulator(false);
    Child child(dir_, o);
    ASSERT_TRUE(WaitForLines(dir_ / "stdout.txt", 200, 60)) << child.Err();
    child.Signal(SIGSTOP);
    Pause(5);
    child.Signal(SIGCONT);
    ASSERT_TRUE(child.Wait(60)) << child.Err();
    EXPECT_EQ(child.How(), "exit status 0") << child.Err();
    const std::string err = child.Err();
    EXPECT_EQ(Occurrences(err, "orvanex run: warning: "), 1) << err;
    const long late = NumberAfter(err, "orvanex run: warning: ");
    EXPECT_THAT(err, HasSubstr("orvanex run: warning: " + std::to_string(late) +
                               " of 1000 points were measured late: "));
    EXPECT_GE(late, 450) << "5 s of 10 ms points";
    EXPECT_LE(late, 800) << err;
    // Where they are: at least the 5 s of the stop.
    const std::size_t between = err.find(". They lie between ");
    ASSERT_NE(between, std::string::npos) << err;
    char* end = nullptr;
    const double first = std::strtod(err.c_str() + between + 19, &end);
    ASSERT_EQ(std::string(end, 5), " s an") << err;
    const double last = std::strtod(end + 6, nullptr);
    EXPECT_GE(last - first, 4.5) << err;
    EXPECT_LE(last, 10.0) << err;

    DataFileContents file;
    ASSERT_TRUE(ReadDataFile((dir_ / "s.orx").string(), file).ok());
    EXPECT_EQ(file.Data.size(), 1000u) << "all points, none shifted past the end";
    for (std::size_t k = 0; k < file.Data.size(); ++k)
        ASSERT_NEAR(file.Data[k].Potential, 0.1, 2e-3) << "point " << k << " was measured";
    EXPECT_THAT(file.Record.Description.str(), HasSubstr("\r\nWarning: " + std::to_string(late) +
                                                         " of 1000 points measured late.\r\n"));

    Child info(dir_, Child::Options{{"info", "--json", "s.orx"}, {}, RLIM_INFINITY, -1});
    ASSERT_TRUE(info.Wait(30));
    EXPECT_EQ(info.How(), "exit status 0") << info.Err();
    const std::string json = Slurp(dir_ / "stdout.txt");
    EXPECT_THAT(json, HasSubstr("\"late_points\": " + std::to_string(late) + ",\n"));
    EXPECT_THAT(json, HasSubstr("\"over_range_points\": 0,\n"));
}

// Readings at the converter's full scale are counted and told, and info
// reports the count the data file keeps.
TEST_F(SilentValues, PointsAtTheInputsFullScaleAreToldAndInfoReportsThem) {
    for (const char* potential : {"50 mV", "500 mV"}) {
        SCOPED_TRACE(potential);
        fs::remove(dir_ / "o.orx");
        Child::Options o;
        o.args = {"run",         "--program", "LEVEL(100,1);", "--period", "10",
                  "--potential", "-1",        potential,       "--out",    "o.orx"};
        o.env = Simulator(true);
        Child child(dir_, o);
        ASSERT_TRUE(child.Wait(60)) << child.Err();
        EXPECT_EQ(child.How(), "exit status 0") << child.Err();
        const bool clipped = std::string(potential) == "50 mV";
        EXPECT_EQ(Occurrences(child.Err(), "warning: "), clipped ? 1 : 0) << child.Err();
        if (clipped)
            EXPECT_THAT(child.Err(),
                        HasSubstr("orvanex run: warning: 100 of 100 points have a reading at the "
                                  "input's full scale: "));

        Child info(dir_, Child::Options{{"info", "--json", "o.orx"}, {}, RLIM_INFINITY, -1});
        ASSERT_TRUE(info.Wait(30));
        const std::string json = Slurp(dir_ / "stdout.txt");
        EXPECT_THAT(json, HasSubstr("\"late_points\": 0,\n"));
        EXPECT_THAT(json, HasSubstr(std::string("\"over_range_points\": ") +
                                    (clipped ? "100" : "0") + ",\n"));
    }
}

// A driver call that never returns ends the run by itself after its bound:
// the points measured are written, status 4, and the message names the call.
TEST_F(Hangs, ADriverCallThatNeverReturnsEndsTheRunByItselfNamingTheCall) {
    for (const char* mode : {"hang-read", "hang-timer"}) {
        SCOPED_TRACE(mode);
        fs::remove(dir_ / "w.orx");
        Child::Options o;
        o.args = {"run", "--program", "LEVEL(100,30);", "--period", "10", "--out", "w.orx"};
        o.env = HostileDriver(mode);
        Child child(dir_, o);
        ASSERT_TRUE(child.Wait(60)) << child.Err();
        EXPECT_EQ(child.How(), "exit status 4") << child.Err();
        const std::string call = std::string(mode) == "hang-read" ? "AdcReadRaw" : "TimerElapsed";
        EXPECT_THAT(child.Err(), HasSubstr("orvanex run: the instrument did not answer " + call +
                                           " for 5.1 s: ending without it after "));
        ExpectMeasured(Read("w.orx"), 20, 40);
    }
}

// The path that ends without the instrument deletes the journal's name once
// the points are in the file asked for, and keeps it when they are not.
TEST_F(Hangs, EndingWithoutTheInstrumentRemovesTheJournalOnlyWhenThePointsWereWritten) {
    for (const bool written : {true, false}) {
        SCOPED_TRACE(written ? "written" : "the file appeared meanwhile");
        fs::remove_all(dir_ / "state");
        fs::remove(dir_ / "g.orx");
        for (const std::string& name : Entries("orvanex-unsaved-"))
            fs::remove(dir_ / name);
        fs::remove(Misbehaving());
        Child::Options o;
        o.args = {"run", "--program", "LEVEL(100,30);", "--period", "10", "--out", "g.orx"};
        o.env = HostileDriver("hang-read");
        Child child(dir_, o);
        for (int k = 0; k < 3000 && Journals().empty() && child.Running(); ++k)
            Pause(0.01);
        ASSERT_EQ(Journals().size(), 1u) << child.Err();
        const std::string journal = Journals()[0];
        // Someone else's file where the run was to write.
        if (!written) std::ofstream(dir_ / "g.orx") << "someone else's";
        ASSERT_TRUE(WaitUntilMisbehaving(child)) << child.Err();
        child.Signal(SIGINT);
        Pause(0.5);
        child.Signal(SIGINT);
        ASSERT_TRUE(child.Wait(10)) << child.Err();
        EXPECT_THAT(child.Err(), HasSubstr("the instrument did not answer: ending without it"));
        if (written) {
            EXPECT_EQ(child.How(), "exit status 4") << child.Err();
            ExpectMeasured(Read("g.orx"), 20, 40);
            EXPECT_FALSE(fs::exists(journal));
        } else {
            EXPECT_EQ(child.How(), "exit status 1") << child.Err();
            EXPECT_EQ(Slurp(dir_ / "g.orx"), "someone else's");
            EXPECT_THAT(child.Err(), HasSubstr("\"g.orx\" was made by another program while the "
                                               "run measured: it is left as it is"));
            const Points rescued = Rescued();
            ExpectMeasured(rescued, 20, 40);
            ASSERT_TRUE(fs::exists(journal));
            JournalContents kept;
            ASSERT_TRUE(ReadJournal(journal, kept).ok());
            EXPECT_EQ(kept.Data.size(), rescued.size());
            EXPECT_THAT(child.Err(),
                        HasSubstr("the journal \"" + journal + "\" keeps the measurement, all " +
                                  std::to_string(rescued.size()) + " points (orvanex recover)"));
        }
    }
}

} // namespace
} // namespace orvanex
