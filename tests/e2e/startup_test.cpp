// Starting the program: the window opens and paints with or without its
// files, damaged files do not stop it, nothing is written on the way out,
// and the command line knows its words.

#include "files/config_file.h"
#include "model/record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace orvanex {
namespace {

namespace fs = std::filesystem;

// Runs the program through a shell in a scratch directory and judges it by its exit status, its
// captured output and the files that remain. A test prepares a directory with Fresh, puts files
// there if it needs them, and calls Start, which blocks until the program has ended and returns an
// Outcome. Start deletes its own capture files before it returns, so Entries and later reads see
// only what the test or the program left.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

std::string Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs the program in `dir` with `args`; the window leaves after its first paint.
Outcome Start(const fs::path& dir, const std::string& args = {}) {
    fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    // The variable is set for this one command only. `timeout` ends a program that hangs after 60
    // seconds with status 124, so the test fails instead of waiting forever. `args` is not quoted,
    // so the shell splits it into words.
    std::string cmd = "cd '" + dir.string() + "' && ORVANEX_EXIT_AFTER_FIRST_PAINT=1 timeout 60 '" +
                      std::string(ORVANEX_EXECUTABLE) + "' " + args + " >'" + out.string() +
                      "' 2>'" + err.string() + "'";
    Outcome r;
    int raw = std::system(cmd.c_str());
    // A shell that did not exit normally gives -1, a status that no test expects.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    fs::remove(out);
    fs::remove(err);
    return r;
}

fs::path Fresh(const std::string& name) {
    fs::path dir =
        fs::path(::testing::TempDir()) / ("e2e-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // A directory iterator has no fixed order, so the names are sorted to make the result
    // repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Startup, OpensAndPaintsWithoutAnyFileAndWritesNone) {
    fs::path dir = Fresh("bare");
    Outcome r = Start(dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("first-paint"), std::string::npos);
    EXPECT_TRUE(Entries(dir).empty()); // no configuration or calibration file is written
}

TEST(Startup, ReadsItsConfigurationAndLeavesItUnchanged) {
    fs::path dir = Fresh("config");
    Document doc;
    ResetToDefaults(doc);
    doc.Config.Electrodes = 3;
    std::vector<std::uint8_t> bytes = EncodeConfiguration(doc.Methods, doc.Config);
    // The stream closes at the end of this statement, before the modification time is taken below.
    std::ofstream(dir / "orvanex.ini", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    auto before = fs::last_write_time(dir / "orvanex.ini");
    Outcome r = Start(dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Slurp(dir / "orvanex.ini").size(), bytes.size());
    // A rewritten configuration would have the same length, so it is the time that reveals a
    // rewrite.
    EXPECT_EQ(fs::last_write_time(dir / "orvanex.ini"), before);
}

TEST(Startup, DamagedFilesDoNotStopTheProgram) {
    fs::path dir = Fresh("damaged");
    // Both files are far shorter than a valid record: 19 bytes here and a single byte in kvel.cal.
    std::ofstream(dir / "orvanex.ini") << "not a configuration";
    std::ofstream(dir / "kvel.cal") << "x";
    Outcome r = Start(dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("first-paint"), std::string::npos);
    EXPECT_EQ(Slurp(dir / "orvanex.ini"), "not a configuration"); // kept as it was
}

TEST(CommandLine, HelpAndUnknownWords) {
    fs::path dir = Fresh("cli");
    Outcome help = Start(dir, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: orvanex"), std::string::npos);
    EXPECT_NE(help.out.find("orvanex FILE.orx        open the window with a data file"),
              std::string::npos);
    // Start asks for an exit after the first paint here too, so a window, had one opened, would
    // have printed this word.
    EXPECT_EQ(help.out.find("first-paint"), std::string::npos); // no window
    Outcome bad = Start(dir, "frobnicate");
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("unknown command \"frobnicate\""), std::string::npos);
}

} // namespace
} // namespace orvanex
