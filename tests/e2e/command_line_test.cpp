// The executable's command line as a script or a desktop starts it: the
// version, Qt's own options reaching the window, a data file to open, the
// live stream of a run and the JSON of info read by a JSON reader.

#include "files/data_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace orvanex {
namespace {

namespace fs = std::filesystem;

// An empty directory for one test. The process id keeps parallel test programs apart, and the
// removal clears what an earlier process with the same id may have left.
fs::path Fresh(const std::string& name) {
    fs::path dir =
        fs::path(::testing::TempDir()) / ("e2e-cli-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "locks");
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before a program can read it.
    std::ofstream(dir / "sim.conf")
        << "clock = real\nlock_dir = " << (dir / "locks").string() << "\n";
    return dir;
}

// `args` through the shell in `dir`, with the simulator of `dir`; the
// window leaves after its first paint.
int Shell(const fs::path& dir, const std::string& args, std::string* out = nullptr,
          const std::string& env = {}) {
    const fs::path o = dir / "out.txt";
    // The shell splits `args` itself: spaces separate words, and a quoted empty pair arrives as an
    // empty argument. `env` stands after the fixed variables and before the command, so it holds
    // for this one start. A program that hangs is ended after 60 s and then gives the exit status
    // of timeout, 124, which no test here expects.
    const std::string cmd = "cd '" + dir.string() + "' && ORVANEX_EXIT_AFTER_FIRST_PAINT=1 " +
                            "ORVANEX_SIMULATOR='" + (dir / "sim.conf").string() + "' " + env +
                            " timeout 60 '" + ORVANEX_EXECUTABLE + "' " + args + " >'" +
                            o.string() + "' 2>'" + (dir / "err.txt").string() + "'";
    // Each call overwrites out.txt and err.txt, so they hold the output of the last start only.
    const int raw = std::system(cmd.c_str());
    if (out) {
        std::ifstream f(o, std::ios::binary);
        std::ostringstream s;
        s << f.rdbuf();
        *out = s.str();
    }
    // std::system returns a wait status, not an exit code. An exit code of 2 comes back as 2, and
    // a shell that ended in another way as -1.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(CommandLine, VersionIsTheProjectsAndTheAboutBoxSaysTheSame) {
    const fs::path dir = Fresh("version");
    std::string out;
    EXPECT_EQ(Shell(dir, "--version", &out), 0);
    std::smatch m;
    // The match covers the whole output, so an extra line fails. The first group leaves out the
    // last number: 1.2.3 gives 1.2, the form looked for in the About box. The groups point into
    // `out`, which must stay unchanged while they are used.
    ASSERT_TRUE(std::regex_match(out, m, std::regex("orvanex (([0-9]+)\\.([0-9]+))\\.[0-9]+\n")))
        << out;
    std::ifstream about(std::string(std::getenv("ORVANEX_SOURCE_DIR")) + "/resources/ABOUT.ui");
    std::ostringstream text;
    text << about.rdbuf();
    EXPECT_NE(text.str().find("<string>v. " + m[1].str() + "</string>"), std::string::npos)
        << "About shows the version of --version";
    EXPECT_EQ(Shell(dir, "--version extra"), 2);
}

TEST(CommandLine, QtsOptionsReachTheWindowAndADataFileIsStillOpened) {
    const fs::path dir = Fresh("qt");
    ASSERT_TRUE(WriteDataFile((dir / "m.orx").string(), MethodRecord{}, {{0, 1e-7, 0.1}}).ok());
    std::string out;
    // A platform that does not exist in the environment: only the option
    // on the command line lets the window paint.
    for (const std::string& args : {std::string("-platform offscreen"),
                                    std::string("-platform offscreen -style Fusion m.orx"),
                                    std::string("m.orx -style=Fusion -platform offscreen")}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Shell(dir, args, &out, "QT_QPA_PLATFORM=nowhere"), 0);
        // Exit code 0 alone would not show that a window was painted, so the word printed at the
        // first paint is looked for too.
        EXPECT_NE(out.find("first-paint"), std::string::npos);
    }
    EXPECT_EQ(Shell(dir, "-platform"), 2) << "a Qt option without its value";
    EXPECT_EQ(Shell(dir, "--frobnicate"), 2);
    // A second file name is refused, even when it is the same file.
    EXPECT_EQ(Shell(dir, "m.orx m.orx"), 2);
    EXPECT_EQ(Shell(dir, "''"), 2) << "an empty name";
}

TEST(CommandLine, StreamedPointsArriveWhileTheRunGoesOn) {
    const fs::path dir = Fresh("stream");
    // With exec the program takes the place of the shell, so the status from pclose is its own.
    // The points go to the pipe, and errors are thrown away.
    const std::string cmd = "cd '" + dir.string() + "' && ORVANEX_SIMULATOR='" +
                            (dir / "sim.conf").string() + "' exec '" + ORVANEX_EXECUTABLE +
                            "' run --program 'LEVEL(100,2);' --period 50 --stream --out m.orx "
                            "2>/dev/null";
    std::FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    const auto started = std::chrono::steady_clock::now();
    char line[256];
    // Blocks until the program has sent a full line. If the points were held back until the end,
    // the time taken next would be close to that of the whole run.
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    const double first =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The first line has already been read above.
    int lines = 1;
    while (std::fgets(line, sizeof line, pipe))
        ++lines;
    // The loop ends when the program closes its output, so this is the length of the whole run
    // including its start.
    const double all =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(WEXITSTATUS(pclose(pipe)), 0);
    // 2 s at one point every 50 ms: 2000 / 50 = 40.
    EXPECT_EQ(lines, 40);
    // The first line came long before the 2 s run ended.
    EXPECT_LT(first, all - 1.0) << first << " s of " << all << " s";
}

TEST(CommandLine, InfoJsonIsReadByAJsonReader) {
    if (std::system("python3 -c 'import json' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
    const fs::path dir = Fresh("json");
    MethodRecord record;
    record.Description.Set("Quote \" backslash \\ tab \t caf\xE9 unit\x1f\r\n");
    ASSERT_TRUE(
        WriteDataFile((dir / "m.orx").string(), record, {{0, -4e-7, 0.25}, {0.5, 1e-6, -0.125}})
            .ok());
    // A strict reader of UTF-8 and JSON; the numbers are the CSV export's,
    // the same doubles.
    const std::string check =
        "python3 -c 'import csv,json,sys\n"
        "d = json.loads(open(sys.argv[1], \"rb\").read().decode(\"utf-8\", \"strict\"))\n"
        "assert d[\"record\"][\"Description\"] == \"Quote \\\" backslash \\\\ tab \\t "
        "caf\\u00e9 unit\\u001f\\r\\n\", d\n"
        "lines = open(\"m.csv\").read().splitlines()\n"
        "rows = [[float(v) for v in r] for r in "
        "csv.reader(lines[lines.index(\"time_s,current_A,potential_V\") + 1:])]\n"
        "assert d[\"points\"] == rows, (d[\"points\"], rows)\n"
        "assert d[\"points\"][0][1] != -4e-07\n"
        "period = next(csv.reader([l[2:] for l in lines if l.startswith(\"# period_s,\")]))[1]\n"
        "assert d[\"record\"][\"Period\"] == float(period) != 0.01, period\n"
        "assert d[\"point_count\"] == 2 and d[\"file\"] == sys.argv[2], d[\"file\"]\n"
        "assert d[\"methods\"] == [{\"number\": 1, \"name\": \"Standard\"}]' ";
    ASSERT_EQ(Shell(dir, "export --csv m.orx m.csv"), 0);
    ASSERT_EQ(Shell(dir, "info --json --points m.orx"), 0);
    fs::rename(dir / "out.txt", dir / "j.json");
    EXPECT_EQ(std::system(("cd '" + dir.string() + "' && " + check + "j.json m.orx").c_str()), 0);
    // A file name that is no UTF-8 still gives JSON a strict reader takes.
    fs::copy_file(dir / "m.orx", dir / "bad\xff.orx");
    ASSERT_EQ(Shell(dir, "info --json --points $(printf 'bad\\377.orx')"), 0);
    fs::rename(dir / "out.txt", dir / "b.json");
    EXPECT_EQ(
        std::system(("cd '" + dir.string() + "' && " + check + "b.json bad\uFFFD.orx").c_str()), 0);
}

// "| head" takes what it wants and leaves: info and export end without a
// message and with the status a shell shows for SIGPIPE.
TEST(CommandLine, AReaderThatLeavesEarlyIsNotTold) {
    const fs::path dir = Fresh("head");
    ASSERT_TRUE(
        WriteDataFile((dir / "m.orx").string(), MethodRecord{}, Points(16000, {0.5, 1e-7, 0.25}))
            .ok());
    for (const std::string args :
         {"info --points m.orx", "info --json --points m.orx", "export --csv m.orx -"}) {
        SCOPED_TRACE(args);
        const std::string cmd = "cd '" + dir.string() + "' && bash -c 'set -o pipefail; \"$0\" " +
                                args + " 2>err.txt | head -n 2 >/dev/null' '" + ORVANEX_EXECUTABLE +
                                "'";
        const int raw = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 141);
        EXPECT_EQ(fs::file_size(dir / "err.txt"), 0u);
    }
}

// A help written into a pipe whose reader is already gone ends as "| head"
// does, without a message, for every subcommand.
TEST(CommandLine, AHelpIntoAPipeWithoutReaderIsNotTold) {
    const fs::path dir = Fresh("help-pipe");
    for (const std::string args :
         {"--help", "run --help", "info --help", "export --help", "calibrate --help",
          "recover --help", "print --help", "plot --help"}) {
        SCOPED_TRACE(args);
        const std::string cmd =
            "cd '" + dir.string() +
            "' && python3 -c 'import os, subprocess, sys\n"
            "r, w = os.pipe(); os.close(r)\n"
            "p = subprocess.run(sys.argv[1:], stdout=w, stderr=open(\"err.txt\", \"w\"))\n"
            "sys.exit(p.returncode if p.returncode >= 0 else 128 - p.returncode)' '" +
            ORVANEX_EXECUTABLE + "' " + args;
        const int raw = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), 141);
        EXPECT_EQ(fs::file_size(dir / "err.txt"), 0u);
    }
}

// Every help fits a terminal of 80 columns.
TEST(CommandLine, EveryHelpFitsEightyColumns) {
    const fs::path dir = Fresh("help-width");
    for (const std::string args :
         {"--help", "run --help", "info --help", "export --help", "calibrate --help",
          "recover --help", "print --help", "plot --help"}) {
        SCOPED_TRACE(args);
        std::string out;
        ASSERT_EQ(Shell(dir, args, &out), 0);
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(line.size(), 80u) << line;
    }
}

// The top-level help says how the program ends and what it reads, in 80
// columns.
TEST(CommandLine, TheHelpListsExitStatusesEnvironmentAndFiles) {
    const fs::path dir = Fresh("help");
    std::string out;
    ASSERT_EQ(Shell(dir, "--help", &out), 0);
    for (const char* word : {"\nExit status: 0 done; 1 ", "\nEnvironment:\n", "ORVANEX_DRIVER",
                             "ORVANEX_SIMULATOR", "XDG_STATE_HOME", "XDG_RUNTIME_DIR",
                             "XDG_CONFIG_HOME", "\nFiles: orvanex.ini", "kvel.cal", "window.conf"})
        EXPECT_NE(out.find(word), std::string::npos) << word;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 79u) << line;
    // Refusals carry the program's prefix on every line.
    std::string none;
    EXPECT_EQ(Shell(dir, "--bogus"), 2);
    std::ifstream err(dir / "err.txt");
    int count = 0;
    for (std::string line; std::getline(err, line); ++count)
        EXPECT_EQ(line.rfind("orvanex: ", 0), 0u) << line;
    EXPECT_GT(count, 0);
}

} // namespace
} // namespace orvanex
