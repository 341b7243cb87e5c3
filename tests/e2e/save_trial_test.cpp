// The executable killed with SIGKILL at random moments while it replaces a
// file ("orvanex run --out" and "orvanex export" over an existing one): every
// time the file is the previous one intact or the new one complete, and the
// next write leaves no temporary behind. And a standard output that cannot
// be written fails the command that wrote to it.

#include "files/data_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

// Drives the executable as a child process and judges it by its exit status and by the files it
// leaves behind. Start spawns the child and returns its pid at once, and Wait later reaps that
// pid, which leaves a gap in which the kill trial sends its signal. Both tests work in a directory
// from Fresh and pass the child the path of a simulator file through its environment. The kill
// trial reads the target with Slurp before and after every kill, so each round begins from a state
// already known to be complete, and Temporaries tells whether a writer left something behind.
extern char** environ;

namespace orvanex {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A file that cannot be opened gives an empty string, just as an empty file does, so callers that
// care have to check the content.
std::string Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The process id in the name keeps test processes that run at the same time apart. A second call
// with the same name in one process wipes the first directory.
fs::path Fresh(const std::string& name) {
    fs::path dir =
        fs::path(::testing::TempDir()) / ("e2e-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The program started in `dir` with `args`, its output to `out` (errors are
// dropped), on the simulator that `simulator` configures.
pid_t Start(const fs::path& dir, const std::vector<std::string>& args,
            const std::string& out = "/dev/null", const std::string& simulator = {}) {
    std::vector<std::string> words = {ORVANEX_EXECUTABLE};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers refer to the strings inside words, so words must be complete before this point:
    // a later push_back could move the strings. The same holds for env and envp below.
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // Variables with the ORVANEX_ prefix are dropped from the inherited environment, so settings
    // in the tester's shell cannot change the outcome. The simulator variable is then added only
    // if a path was given.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("ORVANEX_", 0) != 0) env.push_back(*e);
    if (!simulator.empty()) env.push_back("ORVANEX_SIMULATOR=" + simulator);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order they are added, so the directory changes first and a relative
    // `out` is opened inside `dir`.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A child ended by a signal is reported as 128 plus the signal number, so SIGKILL (9) gives 137
// and cannot be confused with the statuses 0 and 1 that the tests expect. The loop repeats a wait
// that a signal interrupted.
int Wait(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Looks only at direct entries of `dir`. The prefix alone has nine characters, so a name that
// passes the first test is long enough for the suffix comparison.
std::vector<std::string> Temporaries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".orvanex-", 0) == 0 && name.size() > 4 &&
            name.compare(name.size() - 4, 4, ".tmp") == 0)
            names.push_back(name);
    }
    return names;
}

TEST(DataLost, KilledWhileSavingTheFileIsOldOrNewAndNoTemporaryOutlivesTheNextWrite) {
    const fs::path dir = Fresh("kill-trial");
    const fs::path simulator = dir / "simulator.conf";
    std::ofstream(simulator) << "clock = virtual\nseed = 3\nlock_dir = " << (dir / "locks").string()
                             << "\n";

    // Two data files whose text exports differ, and their texts.
    for (const char* name : {"a", "b"}) {
        const std::string description = std::string("Sample ") + name;
        ASSERT_EQ(Wait(Start(dir,
                             {"run", "--program", "LEVEL(100,0.2);", "--period", "10",
                              "--description", description, "--out", std::string(name) + ".orx",
                              "--txt", std::string(name) + ".txt"},
                             "/dev/null", simulator)),
                  0);
    }
    const std::string textA = Slurp(dir / "a.txt"), textB = Slurp(dir / "b.txt");
    ASSERT_FALSE(textA.empty());
    ASSERT_NE(textA, textB);

    struct Target {
        const char* name;
        fs::path file;
        // The k-th write.
        std::function<std::vector<std::string>(int)> args;
        // Whether the file holds a complete result of a write.
        std::function<bool(const std::string&)> complete;
    };
    const std::vector<Target> targets = {
        {"run --out", dir / "m.orx",
         [](int k) {
             return std::vector<std::string>{
                 "run",           "--program",       "LEVEL(100,0.2);", "--period", "10",
                 "--description", std::to_string(k), "--out",           "m.orx",    "--force"};
         },
         [&](const std::string& bytes) {
             DataFileContents contents;
             std::string reason;
             return DecodeDataFile(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size()),
                                   contents, reason) &&
                    bytes.size() == DataFileSize(20) && contents.Data.size() == 20;
         }},
        {"export", dir / "m.txt",
         [](int k) {
             return std::vector<std::string>{"export", k % 2 ? "a.orx" : "b.orx", "m.txt"};
         },
         [&](const std::string& text) { return text == textA || text == textB; }},
    };

    // A count of kills, however long they take: a loaded machine makes
    // each write slower, not the trial shorter.
    constexpr int KillsPerTarget = 100;
    std::mt19937 random(20240611u);
    int kills = 0, leftovers = 0, replaced = 0;
    for (const Target& t : targets) {
        SCOPED_TRACE(t.name);
        // The first write, complete, and how long a write takes.
        const auto began = Clock::now();
        ASSERT_EQ(Wait(Start(dir, t.args(0), "/dev/null", simulator.string())), 0);
        const auto full =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began);
        std::uniform_int_distribution<long> moment(0, long(full.count() * 3 / 2));
        for (int k = 1; k <= KillsPerTarget; ++k) {
            const std::string before = Slurp(t.file);
            ASSERT_TRUE(t.complete(before));
            const pid_t pid = Start(dir, t.args(k), "/dev/null", simulator.string());
            ASSERT_GT(pid, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
            ::kill(pid, SIGKILL);
            Wait(pid);
            ++kills;
            const std::string after = Slurp(t.file);
            ASSERT_TRUE(after == before || t.complete(after)) << "kill " << k << ": a damaged file";
            if (after != before) ++replaced;
            if (!Temporaries(dir).empty()) ++leftovers;
            // Every tenth time a write that is not killed: it removes what
            // the killed writers left.
            if (k % 10 == 0) {
                ASSERT_EQ(Wait(Start(dir, t.args(k), "/dev/null", simulator.string())), 0);
                ASSERT_TRUE(Temporaries(dir).empty()) << "after kill " << k;
            }
        }
        ASSERT_EQ(Wait(Start(dir, t.args(0), "/dev/null", simulator.string())), 0);
        EXPECT_TRUE(Temporaries(dir).empty());
    }
    EXPECT_EQ(kills, KillsPerTarget * int(targets.size()));
    std::printf("%d kills: %d replaced the file, %d left a temporary that the next write removed\n",
                kills, replaced, leftovers);
}

TEST(SilentValues, AStandardOutputThatCannotBeWrittenFailsTheCommand) {
    const fs::path dir = Fresh("full-output");
    const fs::path simulator = dir / "simulator.conf";
    std::ofstream(simulator) << "clock = virtual\nlock_dir = " << (dir / "locks").string() << "\n";
    // The info commands below read this m.orx, so it has to exist first.
    ASSERT_EQ(
        Wait(Start(dir, {"run", "--program", "LEVEL(100,0.1);", "--period", "10", "--out", "m.orx"},
                   "/dev/null", simulator.string())),
        0);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"info", "m.orx"},
             {"info", "--points", "m.orx"},
             {"--help"},
             {"export", "--help"},
             {"run", "--help"},
             {"run", "--program", "LEVEL(100,0.1);", "--period", "10"},
         }) {
        SCOPED_TRACE(args[0] + " " + args.back());
        // Writes to /dev/full fail with "no space left". The same arguments must succeed with
        // /dev/null, which shows that the status 1 comes from the output and not from the command
        // itself.
        EXPECT_EQ(Wait(Start(dir, args, "/dev/full", simulator.string())), 1);
        EXPECT_EQ(Wait(Start(dir, args, "/dev/null", simulator.string())), 0);
    }
}

} // namespace
} // namespace orvanex
