// "orvanex run" on the emulated SCPI unit over TCP and a pseudo-terminal:
// the accuracy on a resistor, and each fault a unit or its line can show,
// with the points measured up to it kept.

#include "files/data_file.h"
#include "tests/support/scpi_emulator_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace orvanex {
namespace {

namespace fs = std::filesystem;
using testing::ScpiEmulatorProcess;

// The process id keeps test programs running side by side apart. Clearing the directory first
// matters because a name can come back: the fault test asks for "fault" once per case, and no case
// may find the m.orx of the one before.
fs::path Fresh(const std::string& name) {
    fs::path dir =
        fs::path(::testing::TempDir()) / ("e2e-scpi-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The status stays -1 when the shell did not exit normally, which matches no status the tests
// expect.
struct Result {
    int status = -1;
    std::string err;
};

// `orvanex BEFORE run ARGS` in `dir`, writing m.orx.
Result Orvanex(const fs::path& dir, const std::string& before, const std::string& args,
               const std::string& env = {}) {
    const fs::path e = dir / "err.txt";
    // The assignment in `env` stands before timeout, so timeout and the program it starts both
    // inherit it; an empty one leaves only blanks. After the cd, relative names such as m.orx or
    // lab.dialects are looked up in `dir`. A hanging run is ended after 60 seconds, and timeout
    // then exits with a status of its own.
    const std::string cmd = "cd '" + dir.string() + "' && " + env + " timeout 60 '" +
                            ORVANEX_EXECUTABLE + "' " + before + " run " + args +
                            " --out m.orx --force >/dev/null 2>'" + e.string() + "'";
    // std::system returns a wait status, not the exit code, so it has to be unpacked before it is
    // compared.
    const int raw = std::system(cmd.c_str());
    std::ifstream f(e);
    std::ostringstream s;
    s << f.rdbuf();
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, s.str()};
}

// A missing or unreadable file comes back as no points, the same as a file that holds none.
Points Measured(const fs::path& dir) {
    DataFileContents c;
    if (!ReadDataFile((dir / "m.orx").string(), c).ok()) return {};
    return c.Data;
}

// One second at a period of 100 ms makes 10 points. Where the emulator gets no --ohm, the tests
// expect 0.1 V at this current, which is 1 kΩ.
constexpr const char* At100uA =
    "--program 'LEVEL(100,1);' --period 100 --current -200 '200 uA' --potential -200 '200 mV'";

TEST(ScpiRun, AResistorOf1kOhmAt100MicroampsReadsIRWithin0Point01Percent) {
    // Must agree with the --noise-uv given to the emulator below, since the bound is computed from
    // it.
    constexpr double noiseUv = 2;
    ScpiEmulatorProcess emulator(
        {"--ohm", "1000", "--noise-uv", "2", "--seed", "7", "--reading-ms", "1"});
    ASSERT_TRUE(emulator.Started());
    const fs::path dir = Fresh("accuracy");
    const Result r = Orvanex(dir, "--instrument '" + emulator.TcpAddress() + "'",
                             "--program 'LEVEL(100,2);' --period 100 --current -200 '200 uA' "
                             "--potential -200 '200 mV'");
    ASSERT_EQ(r.status, 0) << r.err;
    const Points points = Measured(dir);
    // 2 s at 100 ms per point. This is an ASSERT because the loop below would pass without
    // checking a thing on an empty list.
    ASSERT_EQ(points.size(), 20u);
    // I·R = 100 mV; the noise of one reading at four standard deviations
    // bounds even the first point, which is a single reading.
    const double bound = 1e-4 * 0.1 + 4 * noiseUv * 1e-6;
    // The bound is 10 µV (0.01 % of 0.1 V) plus 8 µV (four times 2 µV), 18 µV in all.
    for (const MeasuredPoint& p : points) {
        SCOPED_TRACE(p.Time);
        EXPECT_NEAR(p.Current, 100e-6, 1e-12); // as the file stores it
        EXPECT_NEAR(p.Potential, p.Current * 1000, bound);
    }
}

TEST(ScpiRun, MeasuresOverAPseudoTerminalAndByTheEnvironmentsAddress) {
    ScpiEmulatorProcess emulator({"--pty", "--noise-uv", "0", "--reading-ms", "1"});
    ASSERT_TRUE(emulator.Started());
    ASSERT_FALSE(emulator.Pty().empty());
    const fs::path dir = Fresh("pty");
    Result r =
        Orvanex(dir, "--instrument '" + emulator.SerialAddress("baud=115200") + "'", At100uA);
    ASSERT_EQ(r.status, 0) << r.err;
    Points points = Measured(dir);
    ASSERT_EQ(points.size(), 10u);
    // Without noise only the 0.01 % is left: 10 µV on 0.1 V.
    EXPECT_NEAR(points.back().Potential, 0.1, 1e-5);
    // The same unit over TCP, named by the environment.
    r = Orvanex(dir, "", At100uA, "ORVANEX_INSTRUMENT='" + emulator.TcpAddress() + "'");
    // No --instrument was passed, so the variable is the only place this address could come from.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Measured(dir).size(), 10u);
}

TEST(ScpiRun, EachFaultEndsTheRunWithThePointsKeptAndStatus4) {
    // Each case pairs the emulator option that causes a fault with the text standard error must
    // then hold. In the slow case the answer takes 5000 ms against the timeout=0.5 of the address,
    // so the run gives up long before it comes.
    const struct {
        std::vector<std::string> options;
        const char* says;
    } cases[] = {
        {{"--drop-after", "5"}, "the connection was lost (READ?)"},
        {{"--slow-after", "5", "--slow-ms", "5000"}, "the instrument did not answer within 0.5 s"},
        {{"--garble-after", "5"}, "the answer to READ? is not a voltage"},
        // The first level of the run is the second the unit is sent.
        {{"--error-after", "2"}, "the unit reports -200,\"Execution error\" after \"SOUR:CURR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"--reading-ms", "1"});
        // A new process for each case, so that what the "after" options count starts again from
        // nothing.
        ScpiEmulatorProcess emulator(options);
        ASSERT_TRUE(emulator.Started());
        const fs::path dir = Fresh("fault");
        const Result r =
            Orvanex(dir, "--instrument '" + emulator.TcpAddress("timeout=0.5") + "'", At100uA);
        // EXPECT rather than ASSERT: with a wrong status the message and the kept points are still
        // checked.
        EXPECT_EQ(r.status, 4) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("orvanex run: The run was stopped "), std::string::npos) << r.err;
        const Points points = Measured(dir);
        // A full run has 10 points, so fewer shows that it ended early. Those that were kept must
        // still be good readings.
        EXPECT_LT(points.size(), 10u);
        for (const MeasuredPoint& p : points)
            EXPECT_NEAR(p.Potential, 0.1, 1e-4);
    }
}

TEST(ScpiRun, ComplianceIsCountedAsTheInputsFullScale) {
    // 10 kΩ at 100 µA would take 1 V; the compliance is the axis's 200 mV.
    ScpiEmulatorProcess emulator({"--ohm", "10000", "--reading-ms", "1"});
    ASSERT_TRUE(emulator.Started());
    const fs::path dir = Fresh("compliance");
    const Result r = Orvanex(dir, "--instrument '" + emulator.TcpAddress() + "'", At100uA);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("10 of 10 points have a reading at the input's full scale"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("On this unit the full scale is its voltage compliance: there the cell "
                         "took more than it to carry the current, so those points' currents "
                         "were less than the ones set."),
              std::string::npos)
        << r.err;
    // The reading stays at the 200 mV limit, where 10 kΩ carries only 20 µA of the 100 µA set. The
    // run still ends with status 0: this is reported, not treated as a failure.
    for (const MeasuredPoint& p : Measured(dir))
        EXPECT_NEAR(p.Potential, 0.2, 1e-5);
}

TEST(ScpiRun, AnUnknownUnitOrAddressIsRefusedWithNothingMeasured) {
    ScpiEmulatorProcess emulator({"--idn", "Other Maker,Model 9,1,1"});
    ASSERT_TRUE(emulator.Started());
    const fs::path dir = Fresh("refused");
    Result r = Orvanex(dir, "--instrument '" + emulator.TcpAddress() + "'", At100uA);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("the unit \"Other Maker,Model 9,1,1\" is not one a known SCPI dialect "
                         "serves; name one with ?dialect=common"),
              std::string::npos)
        << r.err;
    // Has to be checked before the next call, which succeeds and writes m.orx into this directory.
    EXPECT_FALSE(fs::exists(dir / "m.orx"));
    // Naming the dialect in the address lets the same unit be used although its identity is not
    // known.
    r = Orvanex(dir, "--instrument '" + emulator.TcpAddress("dialect=common") + "'", At100uA);
    EXPECT_EQ(r.status, 0) << r.err;
    // A file of dialects that knows the unit.
    std::ofstream(dir / "lab.dialects") << "[other]\nidentity = Other Maker,Model 9\n";
    r = Orvanex(dir, "--instrument '" + emulator.TcpAddress() + "'", At100uA,
                "ORVANEX_SCPI_DIALECTS=lab.dialects");
    EXPECT_EQ(r.status, 0) << r.err;
    // The misspelt key is on the second line, and the message must give both the file and that
    // line.
    std::ofstream(dir / "bad.dialects") << "[other]\nreed = X?\n";
    r = Orvanex(dir, "--instrument '" + emulator.TcpAddress() + "'", At100uA,
                "ORVANEX_SCPI_DIALECTS=bad.dialects");
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("bad.dialects, line 2: there is no key \"reed\""), std::string::npos)
        << r.err;
    // 99999 is above 65535, the highest TCP port.
    r = Orvanex(dir, "--instrument scpi+tcp://127.0.0.1:99999", At100uA);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("the port of \"scpi+tcp://127.0.0.1:99999\" is not a number"),
              std::string::npos)
        << r.err;
    // With no value after it, the option takes the next word, "run", as its address. That is a
    // command-line error with status 2, unlike the 3 of a refused unit.
    r = Orvanex(dir, "--instrument", "");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("orvanex: --instrument takes an address (scpi+tcp://HOST[:PORT], "
                         "scpi+serial:///DEVICE or simulator), not \"run\""),
              std::string::npos)
        << r.err;
}

} // namespace
} // namespace orvanex
