// The executable under signals and limits a user or the system may impose:
// a closed pipe, a file-size limit, a closed terminal, stop signals to the
// window, and instruments that stop answering or whose clock stands still.
// Each case runs the program as a child process; a child still running at
// its deadline is killed and fails the test.

#include "files/data_file.h"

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

// POSIX leaves the declaration of environ to the program; Child copies it as the base of each
// child's environment.
extern char** environ;

namespace orvanex {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Binary mode keeps the bytes as written, so a check for "\r\n" sees the real line ends. A file
// that does not exist gives an empty string, not an error.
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
        // RLIM_INFINITY means the limit is left as inherited; a smaller value, in bytes, becomes
        // both the soft and the hard limit.
        rlim_t fileSizeLimit = RLIM_INFINITY;
        // The descriptor is borrowed: the child duplicates it, and the caller still has to close
        // its own copy.
        int stdoutFd = -1; // default: a file in the directory
    };

    // Every string and pointer array is built before fork(). The child side then only makes system
    // calls, because allocating between fork and exec could wait for ever on a lock some other
    // thread held at the moment of the fork.
    Child(const fs::path& dir, const Options& o) : dir_(dir) {
        std::vector<std::string> args = {ORVANEX_EXECUTABLE};
        args.insert(args.end(), o.args.begin(), o.args.end());
        std::map<std::string, std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::size_t eq = entry.find('=');
            // The split is at the first '=', so "A=b=c" gives the name A and the value "b=c".
            if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        // A driver or simulator set in the tester's shell must not leak into the child. The
        // erasing comes before o.env is merged, so a case can still set either one.
        env.erase("ORVANEX_DRIVER");
        env.erase("ORVANEX_SIMULATOR");
        for (const auto& [k, v] : o.env)
            env[k] = v;
        std::vector<std::string> envText;
        for (const auto& [k, v] : env)
            envText.push_back(k + "=" + v);
        // argv and envp point into the strings of args and envText, so neither vector may change
        // from here until execve.
        std::vector<char*> argv, envp;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string errPath = (dir / "stderr.txt").string();
        const std::string outPath = (dir / "stdout.txt").string();
        const std::string cwd = dir.string();

        pid_ = fork();
        if (pid_ == 0) {
            // Only calls that are safe after fork until exec.
            if (chdir(cwd.c_str()) != 0) _exit(126);
            // O_TRUNC gives each child an empty stderr.txt, so when a test starts several in one
            // directory, Err() reads only the latest one's messages.
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int out = o.stdoutFd >= 0 ? o.stdoutFd
                                      : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err < 0 || out < 0) _exit(126);
            dup2(out, 1);
            dup2(err, 2);
            int null = open("/dev/null", O_RDONLY);
            if (null >= 0) dup2(null, 0);
            // Resource limits survive exec, so the program starts with this one in force. It holds
            // for every regular file the child writes, the redirected stderr.txt included.
            if (o.fileSizeLimit != RLIM_INFINITY) {
                rlimit limit{o.fileSizeLimit, o.fileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    // A test that fails an ASSERT leaves early, and this stops and reaps its child. done_ guards
    // against signalling a pid that was already reaped and may belong to another process; pid_ > 0
    // guards against a failed fork, as kill with -1 addresses every process it may signal.
    ~Child() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &raw_, 0);
        }
    }
    // A copy would be a second owner that kills and reaps the same pid.
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal) const { kill(pid_, signal); }
    // Asking may also reap the child, since Poll() collects the exit status as soon as there is
    // one.
    bool Running() { return !Poll(); }
    // True when the child ended within `seconds`.
    bool Wait(double seconds) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // The child is polled before the clock is read, so one that has already ended counts as in
        // time even at the deadline.
        while (!Poll()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            Pause(0.01);
        }
        return true;
    }
    bool Exited() const { return done_ && WIFEXITED(raw_); }
    int Status() const { return WIFEXITED(raw_) ? WEXITSTATUS(raw_) : -1; }
    // Gives the ending as one text, so a failed comparison shows whether the child exited or was
    // killed, for example "killed by signal 9". The status is decoded only after Poll() has stored
    // it.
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
        // With WNOHANG waitpid returns 0 while the child runs. A child can be reaped only once, so
        // done_ remembers it and raw_ keeps its status for later calls.
        if (waitpid(pid_, &raw_, WNOHANG) == pid_) done_ = true;
        return done_;
    }

    fs::path dir_;
    pid_t pid_ = -1;
    int raw_ = 0;
    bool done_ = false;
};

// Gives each test a directory of its own, which is also the child's working directory: relative
// names such as "m.orx" on a command line land where Read() and Entries() look.
class ProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the process id keep test programs running side by side out of each
        // other's directories and lock files.
        dir_ = fs::path(::testing::TempDir()) /
               (std::string("signals-") + info->name() + "-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "locks");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The simulator with a resistor; the virtual clock runs as fast as it can.
    std::map<std::string, std::string> Simulator(bool virtualClock) {
        const fs::path config = dir_ / "simulator.conf";
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before a child can read it.
        std::ofstream(config) << "clock = " << (virtualClock ? "virtual" : "real")
                              << "\ncell = resistor\nseed = 5\nlock_dir = "
                              << (dir_ / "locks").string() << "\n";
        return {{"ORVANEX_SIMULATOR", config.string()}};
    }
    // The driver marks when it begins to misbehave (Misbehaving()).
    std::map<std::string, std::string> HostileDriver(const std::string& mode) {
        // A mark left by an earlier row of the same test would make Misbehaving() return at once,
        // before the new child got that far.
        fs::remove(Mark());
        return {{"ORVANEX_DRIVER", HOSTILE_DRIVER_LIBRARY},
                {"ORVANEX_HOSTILE", mode},
                {"ORVANEX_HOSTILE_MARK", Mark().string()}};
    }
    fs::path Mark() const { return dir_ / "misbehaving"; }
    // Waits until the run reached the driver's misbehaviour, however slowly
    // the machine started it; the time only guards against a hang.
    bool Misbehaving(Child& child) const {
        // Each turn counts 10 ms, so 30000 is about 30 s. A child that ends early also ends the
        // wait; the last look at the mark, not the way the loop ended, decides the result.
        for (int waited = 0; waited < 30000 && !fs::exists(Mark()) && child.Running(); waited += 10)
            Pause(0.01);
        return fs::exists(Mark());
    }

    std::vector<std::string> Entries(const std::string& prefix) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string name = e.path().filename().string();
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            if (name.rfind(prefix, 0) == 0) names.push_back(name);
        }
        return names;
    }
    // The points of the one rescue file the run left.
    Points Rescued() const {
        const auto names = Entries("orvanex-unsaved-");
        EXPECT_EQ(names.size(), 1u);
        DataFileContents file;
        // With no rescue file the result is empty, so the caller's check of the size fails too
        // instead of names[0] being read out of range.
        if (!names.empty()) EXPECT_TRUE(ReadDataFile((dir_ / names[0]).string(), file).ok());
        return file.Data;
    }
    Points Read(const std::string& name) const {
        DataFileContents file;
        EXPECT_TRUE(ReadDataFile((dir_ / name).string(), file).ok()) << name;
        return file.Data;
    }

    fs::path dir_;
};

// Every point of a run on the hostile driver was measured in full: 0.1 V.
void ExpectMeasured(const Points& points, std::size_t fewest, std::size_t most) {
    // The hostile driver's clock stops at 0.3 s, which at 10 ms a point is about 30 points; the
    // callers' bounds of 20 and 40 leave ten either way.
    EXPECT_GE(points.size(), fewest);
    EXPECT_LE(points.size(), most);
    for (std::size_t k = 0; k < points.size(); ++k)
        ASSERT_NEAR(points[k].Potential, 0.1, 1e-3) << "point " << k;
}

using DataLost = ProcessTest;
using Hangs = ProcessTest;

TEST_F(DataLost, AClosedPipeOnStandardOutputIsAWriteErrorAndTheMeasurementIsRescued) {
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    Child::Options o;
    o.args = {"run", "--program", "LEVEL(100,1);", "--period", "10"};
    o.env = Simulator(true);
    o.stdoutFd = pipe[1];
    // This has to come before the fork: a read end inherited by the child would keep the pipe
    // open, and its writes would not fail.
    close(pipe[0]); // the reader has gone before anything was written
    Child child(dir_, o);
    close(pipe[1]);
    ASSERT_TRUE(child.Wait(30));

    EXPECT_EQ(child.How(), "exit status 1") << child.Err();
    EXPECT_THAT(child.Err(), HasSubstr("cannot write the text export to standard output: "
                                       "Broken pipe"));
    EXPECT_THAT(child.Err(), HasSubstr("the measurement was kept in "));
    // One second at a period of 10 ms is 100 points, so the whole measurement was kept.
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
    // Halfway between the two sizes, the limit lets a data file through and stops the text export:
    // sizes of 40 and 60 kB would give 50 kB. The rescue file of the "run" row needs that room.
    const rlim_t limit = (dataSize + textSize) / 2;

    struct Row {
        const char* name;
        std::vector<std::string> args;
        // Only "run" holds a measurement that could be lost; "export" reads m.orx, which the child
        // without a limit wrote and which stays on disk.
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
        // The leading dot keeps this prefix from matching the rescue file, whose name starts with
        // "orvanex-unsaved-".
        EXPECT_TRUE(Entries(".orvanex-").empty()) << "no temporary file is left";
        if (row.rescued) EXPECT_EQ(Rescued().size(), 2000u);
    }
}

TEST_F(DataLost, AClosedTerminalStopsARunAndKeepsThePoints) {
    Child::Options o;
    o.args = {"run", "--program", "LEVEL(100,30);", "--period", "10", "--out", "h.orx"};
    // The real clock makes the program last 30 s, so the signal arrives in the middle; on the
    // virtual clock the run could be over first.
    o.env = Simulator(false);
    Child child(dir_, o);
    Pause(0.8);
    child.Signal(SIGHUP);
    ASSERT_TRUE(child.Wait(10)) << child.Err();
    EXPECT_EQ(child.How(), "exit status 5") << child.Err(); // stopped, points written
    EXPECT_THAT(child.Err(), HasSubstr("orvanex run: stopped: "));
    const Points points = Read("h.orx");
    // The full run would have 3000 points and 0.8 s allows about 80. The low bound leaves time for
    // a slow start, the high one shows that the run was cut short.
    EXPECT_GT(points.size(), 5u);
    EXPECT_LT(points.size(), 3000u);
}

TEST_F(DataLost, StopSignalsCloseTheWindowAsItsCloseBoxDoes) {
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        Child::Options o;
        o.env = Simulator(false);
        o.env["QT_QPA_PLATFORM"] = "offscreen";
        Child child(dir_, o);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Until the program has installed its handler, the signal's default action would kill it,
        // and How() would report a signal instead of exit status 0.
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
        // The rows share one directory; without this, a child that wrote nothing would be judged
        // by the file of the row before.
        fs::remove(dir_ / "f.orx");
        Child::Options o;
        o.args = {"run", "--program", "LEVEL(100,30);", "--period", "10", "--out", "f.orx"};
        o.env = HostileDriver(row.mode);
        Child child(dir_, o);
        // Only the interrupted row needs to know when the clock stopped; the other two must end
        // with no signal at all.
        if (row.interrupt) {
            ASSERT_TRUE(Misbehaving(child)) << child.Err();
            child.Signal(SIGINT);
        }
        // Ten seconds is well short of the 30 s program, so a run that ignored the standing clock
        // would fail here.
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
        // The comparison goes through std::string because == on two char pointers would compare
        // addresses, not texts.
        o.args.push_back(std::string(row.output) == "--out" ? "g.orx" : "g.txt");
        o.env = HostileDriver(row.mode);
        Child child(dir_, o);
        ASSERT_TRUE(Misbehaving(child)) << child.Err();
        for (std::size_t k = 0; k < row.signals.size(); ++k) {
            // Before the second signal the child must have outlived the first by half a second.
            // The SIGTERM row has a single signal and skips this.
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
            // The header's lines count too, so this is a looser check than the one on the data
            // file.
            EXPECT_GT(std::count(text.begin(), text.end(), '\n'), 20);
        }
    }
}

} // namespace
} // namespace orvanex
