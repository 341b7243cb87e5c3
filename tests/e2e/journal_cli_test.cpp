// The journal of "orvanex run" and "orvanex recover", on the executable:
// kill -9 during a run on the real clock, journals of two programs, a run
// that wrote everything, and journals that cannot be recovered.

#include "files/data_file.h"
#include "files/journal.h"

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
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvanex {
namespace {

namespace fs = std::filesystem;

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
    void Simulator(const std::string& settings) {
        std::ofstream(dir / "sim.conf")
            << settings << "lock_dir = " << (dir / "locks").string() << "\n";
        ::setenv("ORVANEX_SIMULATOR", (dir / "sim.conf").c_str(), 1);
    }
    fs::path Journals() const { return state / "orvanex"; }
    // Until `count` journals are there (a busy machine starts programs slowly),
    // then a little more for some points.
    void WaitForJournals(std::size_t count) const {
        for (int k = 0; k < 1000 && JournalFiles(Journals().string()).size() < count; ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    pid_t Start(std::vector<std::string> args, const std::string& errName = "stderr.txt") {
        args.insert(args.begin(), ORVANEX_EXECUTABLE);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (dir / "stdout.txt").string(), err = (dir / errName).string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const std::string cwd = dir.string();
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    int Wait(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    int Run(const std::vector<std::string>& args) { return Wait(Start(args)); }
    std::string Text(const std::string& name) const {
        std::ifstream f(dir / name);
        std::ostringstream s;
        s << f.rdbuf();
        return s.str();
    }
    void VirtualClock() { Simulator("clock = virtual\nseed = 3\n"); }
};

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

TEST(JournalCli, KillNineDuringARunLosesAtMostTheLastSecond) {
    Cli cli;
    const auto launched = std::chrono::steady_clock::now();
    const pid_t run =
        cli.Start({"run", "--period", "10", "--program", "LEVEL(100,60);", "--out", "never.orx"});
    // The run has begun once its journal is there, however long a loaded
    // machine takes to start the program.
    for (int waited = 0; JournalFiles(cli.Journals().string()).empty() && waited < 30000;
         waited += 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(JournalFiles(cli.Journals().string()).empty()) << cli.Text("stderr.txt");
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const auto killing = std::chrono::steady_clock::now();
    ::kill(run, SIGKILL);
    ASSERT_EQ(cli.Wait(run), -SIGKILL);
    // The run measured at least from its journal seen to the kill sent, at
    // most from the launch to the kill done.
    const double shortest = Seconds(killing - began);
    const double longest = Seconds(std::chrono::steady_clock::now() - launched);

    ASSERT_EQ(cli.Run({"recover", "--out", "recovered.orx"}), 0) << cli.Text("stderr.txt");
    DataFileContents c;
    ASSERT_TRUE(ReadDataFile((cli.dir / "recovered.orx").string(), c).ok());
    ASSERT_FALSE(c.Data.empty());
    // The schedule from its start, point after point.
    for (std::size_t k = 0; k < c.Data.size(); ++k)
        ASSERT_EQ(c.Data[k].Time, RoundToReal6(double(k) * RoundToReal6(0.01))) << k;
    // The clock starts two settling delays of 2 ms after the journal.
    EXPECT_GE(c.Data.back().Time, shortest - 1.0 - 0.005);
    EXPECT_LE(c.Data.back().Time, longest);
    EXPECT_TRUE(JournalFiles(cli.Journals().string()).empty()) << "deleted once written";
}

TEST(JournalCli, ARunThatWroteEverythingLeavesNoJournal) {
    Cli cli;
    cli.VirtualClock();
    ASSERT_EQ(cli.Run({"run", "--out", "a.orx", "--txt", "a.txt"}), 0) << cli.Text("stderr.txt");
    EXPECT_TRUE(JournalFiles(cli.Journals().string()).empty());
}

TEST(JournalCli, TwoProgramsKilledInTurnLeaveTwoJournalsListedApart) {
    Cli cli;
    for (int k = 0; k < 2; ++k) {
        const pid_t run = cli.Start({"run", "--period", "10", "--out", "never.orx"});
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
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 2) << listed;

    // Without a name there is no telling which: refused, nothing deleted.
    EXPECT_EQ(cli.Run({"recover", "--out", "x.orx"}), 2);
    EXPECT_NE(cli.Text("stderr.txt").find("2 journals can be recovered"), std::string::npos);
    EXPECT_EQ(JournalFiles(cli.Journals().string()).size(), 2u);
    ASSERT_EQ(cli.Run({"recover", fs::path(journals[0]).filename().string(), "--out", "x.orx"}), 0)
        << cli.Text("stderr.txt");
    EXPECT_EQ(JournalFiles(cli.Journals().string()), std::vector<std::string>{journals[1]});
}

TEST(JournalCli, AJournalThatCannotBeRecoveredIsRefusedAndLeftInPlace) {
    Cli cli;
    fs::create_directories(cli.Journals());
    const fs::path foreign = cli.Journals() / "run-foreign.journal";
    std::ofstream(foreign) << "something else";
    EXPECT_EQ(cli.Run({"recover", foreign.string(), "--out", "x.orx"}), 2);
    EXPECT_NE(cli.Text("stderr.txt").find("it is not a journal of Orvanex"), std::string::npos);
    EXPECT_NE(cli.Text("stderr.txt").find("left in place"), std::string::npos);
    EXPECT_TRUE(fs::exists(foreign));
    EXPECT_FALSE(fs::exists(cli.dir / "x.orx"));
    EXPECT_EQ(cli.Run({"recover", "--out", "x.orx"}), 3) << "nothing else to recover";
}

TEST(JournalCli, OptionsAreReadLikeEverySubcommands) {
    Cli cli;
    for (const std::vector<std::string>& words : {
             std::vector<std::string>{"recover", "--out", "a.orx", "--out", "b.orx"},
             {"recover", "--out", ""},
             {"recover", "--list", "--out", "a.orx"},
             {"recover", "--keep"},
             {"recover", "--colour"},
         }) {
        EXPECT_EQ(cli.Run(words), 2) << words[1] << " " << words.back();
        EXPECT_NE(cli.Text("stderr.txt").find("orvanex recover: "), std::string::npos);
    }
    EXPECT_NE(cli.Text("stderr.txt").find("unknown option"), std::string::npos);
}

TEST(JournalCli, AFailedWriteKeepsTheJournal) {
    Cli cli;
    const pid_t run = cli.Start({"run", "--period", "10", "--out", "never.orx"});
    cli.WaitForJournals(1);
    ::kill(run, SIGKILL);
    cli.Wait(run);
    fs::create_directories(cli.dir / "taken.orx"); // a directory in the file's place
    EXPECT_EQ(cli.Run({"recover", "--out", "taken.orx"}), 1);
    EXPECT_NE(cli.Text("stderr.txt").find("is kept"), std::string::npos);
    EXPECT_EQ(JournalFiles(cli.Journals().string()).size(), 1u);
}

} // namespace
} // namespace orvanex
