// Configurations and lock directories that used to hang the start, slip
// past the checks or switch the instrument's exclusion off.

#include "acquisition/device_access.h"
#include "platform/messages.h"
#include "simulator/simulated_instrument.h"
#include "simulator/simulator_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvanex::sim {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// mkdtemp replaces the six X in place, hence the writable string, and creates the directory with a
// name not in use, so repeated or parallel runs do not meet. The caller removes it.
std::string FreshDirectory(const std::string& name) {
    std::string pattern = ::testing::TempDir() + "/" + name + "-XXXXXX";
    return ::mkdtemp(pattern.data());
}

// Reads the configuration that ORVANEX_SIMULATOR names in a child process
// with its memory capped, so that a fault hangs or swells the child only:
// "ok" or the refusal, nothing when the child took longer than 10 s or died.
std::optional<std::string> LoadInChild(const std::string& path) {
    // The child writes its answer into out[1] and the parent reads it from out[0]. Each closes the
    // end it does not use.
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    // The variable is set after the fork, so the parent's environment stays as it was. The child
    // leaves by _exit, which skips the exit handlers and the flushing of stream buffers copied
    // from the parent; otherwise test output could appear twice.
    if (child == 0) {
        ::close(out[0]);
#ifndef __SANITIZE_ADDRESS__
        // The address sanitizer reserves terabytes of shadow memory; there
        // the deadline alone bounds the child.
        rlimit cap{512u << 20, 512u << 20};
        ::setrlimit(RLIMIT_AS, &cap);
#endif
        ::setenv("ORVANEX_SIMULATOR", path.c_str(), 1);
        SimulatorConfig c;
        std::string error;
        std::string answer = SimulatorConfigFromEnvironment(c, error) ? "ok" : error;
        // An answer written in part would look like a wrong message, so the child exits with 2
        // instead and the parent reports no answer at all.
        if (::write(out[1], answer.data(), answer.size()) != ssize_t(answer.size())) ::_exit(2);
        ::_exit(0);
    }
    ::close(out[1]);
    std::string answer;
    bool done = false, late = false;
    // The loop ends at end of file, which comes once the child has gone, or at the deadline. End
    // of file can come only because the parent has closed its own copy of the write end; with that
    // open, read would wait although the child had exited.
    while (!done && !late) {
        pollfd p{out[0], POLLIN, 0};
        // The 10000 ms count afresh at each poll. The child sends its answer in one piece at the
        // end, so the first wait is the one that bounds the reading of the configuration.
        int r = ::poll(&p, 1, 10000);
        // A signal that interrupts the wait says nothing about the child, so the wait starts
        // again.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            late = true;
            break;
        }
        char buf[512];
        ssize_t n = ::read(out[0], buf, sizeof buf);
        // Zero is end of file and a negative count a failed read. Both end the loop, and the exit
        // status below decides whether the answer counts.
        if (n <= 0)
            done = true;
        else
            answer.append(buf, std::size_t(n));
    }
    ::close(out[0]);
    // The kill has to come before waitpid, which would otherwise block for as long as the child
    // hangs. The wait then reaps the child in either case, so no zombie is left.
    if (late) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal, such as the abort after an uncaught allocation failure under the
    // memory cap, has not exited in this sense and gives no answer, even if the pipe carried some
    // bytes.
    if (late || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return answer;
}

// Covers paths that open like a file and yet do not behave like one. A plain open of a named pipe
// without a writer blocks, and /dev/zero and /dev/urandom have no end, so the kind of file has to
// be settled before the reading. Each path is loaded in its own child, because a wrong answer here
// may be no answer.
TEST(SimulatorHangs, ConfigurationIsReadOnlyFromABoundedRegularFile) {
    const std::string dir = FreshDirectory("sim-conf-kinds");
    const std::string fifo = dir + "/fifo.conf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = dir + "/big.conf";
    const std::string full = dir + "/full.conf";
    {
        // The limit is 64 KiB: a file of exactly that size is read, one byte
        // more is refused.
        std::string text = "cell = resistor\n";
        // The first line takes 16 bytes, so 65536 - 16 - 1 = 65519 number signs and a newline fill
        // the file to exactly 65536 bytes. The padding is a comment and leaves the text valid, so
        // size alone separates the two files.
        text += std::string(64 * 1024 - text.size() - 1, '#') + "\n";
        // The streams are temporaries that close at the end of their statement, so both files are
        // complete before a child reads them.
        std::ofstream(full, std::ios::binary) << text;
        std::ofstream(big, std::ios::binary) << text << "\n";
    }
    const std::string target = dir + "/real.conf";
    std::ofstream(target) << "cell = randles\n";
    const std::string link = dir + "/link.conf";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    const std::string prefix = "The simulator configuration ";
    struct Case {
        std::string path, answer;
    } cases[] = {
        {fifo, prefix + fifo + " cannot be read: it is a named pipe, not a regular file."},
        {"/dev/zero", prefix + "/dev/zero cannot be read: it is a device, not a regular file."},
        {"/dev/urandom",
         prefix + "/dev/urandom cannot be read: it is a device, not a regular file."},
        {dir, prefix + dir + " cannot be read: it is a directory, not a regular file."},
        {big, prefix + big + " cannot be read: it is larger than 64 KiB."},
        {full, "ok"},
        {link, "ok"},
    };
    for (const Case& k : cases) {
        std::optional<std::string> answer = LoadInChild(k.path);
        ASSERT_TRUE(answer.has_value()) << k.path << " hung the reading or exhausted its memory";
        EXPECT_EQ(*answer, k.answer);
    }

    // LoadInChild passes back "ok" but no fields, so the link is loaded once more in this process
    // to see that the values of its target arrive.
    SimulatorConfig c;
    std::string error;
    ASSERT_TRUE(LoadSimulatorConfig(link, c, error)) << error;
    EXPECT_EQ(c.cell, CellKind::Randles) << "a symbolic link is followed to its file";
    std::filesystem::remove_all(dir);
}

// Every numeric key holds a physical range; the values just inside are
// taken, those just outside (and the non-numbers) refused with the range.
TEST(SimulatorValueRanges, EveryKeyRefusesValuesOutsideItsRange) {
    // One row per key: values to accept, values to refuse, and the range as the refusal prints it.
    // Where the lower limit itself is excluded, as for reference_ohm, 0 stands among the refused
    // values and a tiny positive one among the accepted.
    struct Case {
        const char* key;
        std::vector<const char*> inside, outside;
        const char* range;
    } cases[] = {
        {"reference_ohm",
         {"1e-9", "1e12"},
         {"0", "1.1e12", "inf"},
         "a number greater than 0 and at most 1e12"},
        {"resistor_ohm", {"0", "1e12"}, {"-1e-9", "1.1e12", "nan"}, "a number from 0 to 1e12"},
        {"randles_rs_ohm", {"0", "1e12"}, {"-1", "2e12"}, "a number from 0 to 1e12"},
        {"randles_rp_ohm",
         {"1e-3", "1e12"},
         {"0", "2e12"},
         "a number greater than 0 and at most 1e12"},
        {"randles_c_farad", {"1e-12", "10"}, {"0.9e-12", "11"}, "a number from 1e-12 to 10"},
        {"echem_area_cm2", {"1e-8", "1e4"}, {"0.9e-8", "1.1e4"}, "a number from 1e-8 to 10000"},
        {"echem_ox_mM",
         {"0", "1e-6", "1e4"},
         {"0.9e-6", "1.1e4", "-1e-9"},
         "0 or a number from 1e-6 to 10000"},
        {"echem_red_mM",
         {"0", "1e-6", "1e4"},
         {"1e-300", "1.1e4"},
         "0 or a number from 1e-6 to 10000"},
        {"echem_d_ox_cm2_s", {"1e-8", "1e-3"}, {"0.9e-8", "1.1e-3"}, "a number from 1e-8 to 0.001"},
        {"echem_d_red_cm2_s", {"1e-8", "1e-3"}, {"0", "1"}, "a number from 1e-8 to 0.001"},
        {"echem_e0_V", {"-10", "10"}, {"-10.1", "10.1"}, "a number from -10 to 10"},
        {"echem_k0_cm_s",
         {"1e-10", "1e4", "inf"},
         {"0.9e-10", "1.1e4", "-inf", "nan"},
         "inf or a number from 1e-10 to 10000"},
        {"echem_alpha", {"0.01", "0.99"}, {"0.009", "0.991"}, "a number from 0.01 to 0.99"},
        {"echem_cdl_uF_cm2", {"0", "1e4"}, {"-1e-9", "1.1e4"}, "a number from 0 to 10000"},
        {"echem_ru_ohm", {"0", "1e12"}, {"-1", "1.1e12"}, "a number from 0 to 1e12"},
        {"echem_rest_V", {"-10", "10"}, {"-10.1", "10.1"}, "a number from -10 to 10"},
        {"echem_temperature_K",
         {"200", "500"},
         {"199", "501", "1e-300"},
         "a number from 200 to 500"},
        {"echem_counter_ohm", {"0", "1e12"}, {"-1", "1.1e12"}, "a number from 0 to 1e12"},
        {"noise_uV", {"0", "1e6"}, {"-1e-9", "1.1e6", "inf"}, "a number from 0 to 1e6"},
        {"compliance_V", {"0.1", "1000"}, {"0.09", "1001"}, "a number from 0.1 to 1000"},
        {"lead_ohm", {"0", "1e12"}, {"-1", "1.1e12"}, "a number from 0 to 1e12"},
        {"conversion_us",
         {"1", "1e4"},
         {"0.999", "0.001", "1e-300", "10001"},
         "a number from 1 to 10000"},
    };
    for (const Case& k : cases) {
        const std::string range = std::string("expected ") + k.range;
        // Each text sets a single key over the defaults, so checks between keys do not interfere:
        // echem_ox_mM = 0 passes because the default cell still has the other form, and the same
        // holds the other way round.
        for (const char* v : k.inside) {
            SimulatorConfig c;
            std::string error;
            EXPECT_TRUE(ParseSimulatorConfig(std::string("# limits\n") + k.key + " = " + v + "\n",
                                             "limits.conf", c, error))
                << k.key << " = " << v << ": " << error;
        }
        for (const char* v : k.outside) {
            SimulatorConfig c;
            std::string error;
            EXPECT_FALSE(ParseSimulatorConfig(std::string("# limits\n") + k.key + " = " + v + "\n",
                                              "limits.conf", c, error))
                << k.key << " = " << v;
            EXPECT_EQ(error, std::string("limits.conf, line 2: bad value \"") + v + "\" for " +
                                 k.key + ": " + range);
        }
    }
    // For whole numbers the neighbours of the limits follow by arithmetic: echem_n accepts 1 and 6
    // and refuses 0 and 7, and timers refuses -1 and 9.
    struct Whole {
        const char* key;
        int min, max;
    } wholes[] = {{"echem_n", 1, 6}, {"adc_cell_input", 0, 7}, {"timers", 0, 8}};
    for (const Whole& w : wholes) {
        const std::string range = "expected a whole number from " + std::to_string(w.min) + " to " +
                                  std::to_string(w.max);
        for (int v : {w.min, w.max}) {
            SimulatorConfig c;
            std::string error;
            // These texts end without a newline, so the last line of a file has to be read even
            // when nothing terminates it.
            EXPECT_TRUE(ParseSimulatorConfig(std::string(w.key) + " = " + std::to_string(v),
                                             "limits.conf", c, error))
                << error;
        }
        for (int v : {w.min - 1, w.max + 1}) {
            SimulatorConfig c;
            std::string error;
            EXPECT_FALSE(ParseSimulatorConfig(std::string(w.key) + " = " + std::to_string(v),
                                              "limits.conf", c, error));
            EXPECT_EQ(error, "limits.conf, line 1: bad value \"" + std::to_string(v) + "\" for " +
                                 w.key + ": " + range);
        }
    }
}

// --- the instrument lock

struct Messages : MessageService {
    // Message numbers in the order they were shown. Recording them lets a test demand exactly one
    // message, where a flag would hide a second.
    std::vector<int> shown;
    void ShowMessage(int number) override { shown.push_back(number); }
};

TEST(SimulatorLockBypass, UnusableLockDirectoryIsRefusedInTheConfiguration) {
    const std::string dir = FreshDirectory("sim-lock-conf");
    const std::string file = dir + "/plain";
    std::ofstream(file) << "x\n";
    struct Case {
        // The two spellings mark two cases. The lower-case text is for a path that exists but is
        // no directory; the capitalised one is the system's own error text for a path that runs
        // through something that is no directory.
        std::string lockDir, why;
    } cases[] = {
        {"/dev/null", "not a directory"},
        {file, "not a directory"},
        {"/dev/null/locks", "Not a directory"},
        {file + "/locks", "Not a directory"},
    };
    for (const Case& k : cases) {
        SimulatorConfig c;
        std::string error;
        EXPECT_FALSE(ParseSimulatorConfig("clock = virtual\nlock_dir = " + k.lockDir + "\n",
                                          "locks.conf", c, error));
        EXPECT_EQ(error,
                  "locks.conf, line 2: bad value \"" + k.lockDir + "\" for lock_dir: " + k.why);
    }
    SimulatorConfig c;
    std::string error;
    EXPECT_TRUE(ParseSimulatorConfig("lock_dir = " + dir + "/not-yet\n", "locks.conf", c, error))
        << "a directory still to be made is made at the first claim: " << error;

    if (::geteuid() != 0) { // write permission does not bind the superuser
        const std::string locked = dir + "/read-only";
        // Mode 0500 allows listing and entering but not creating files, so the path passes as a
        // directory and fails on the write permission alone.
        ASSERT_EQ(::mkdir(locked.c_str(), 0500), 0);
        EXPECT_FALSE(ParseSimulatorConfig("lock_dir = " + locked + "\n", "locks.conf", c, error));
        EXPECT_EQ(error, "locks.conf, line 1: bad value \"" + locked +
                             "\" for lock_dir: a directory without write permission");
    }
    std::filesystem::remove_all(dir);
}

// A lock that cannot be taken is a claim that failed: the module reads as
// held, by a text naming the problem, and no second program gets in.
TEST(SimulatorLockBypass, ClaimsWithoutAWorkingLockFail) {
    const std::string dir = FreshDirectory("sim-lock-claims");
    const std::string file = dir + "/plain";
    std::ofstream(file) << "x\n";
    // Here the paths go straight into the field and the parser's check does not run, so the
    // instrument itself has to cope. /proc/self is a real directory in which no file can be
    // created, and /proc/self/locks cannot be made.
    std::vector<std::string> lockDirs = {"/dev/null", "/proc/self", file, "/proc/self/locks"};
    if (::geteuid() != 0) {
        const std::string locked = dir + "/read-only";
        ::mkdir(locked.c_str(), 0500);
        lockDirs.push_back(locked);
    }
    for (const std::string& lockDir : lockDirs) {
        SimulatorConfig c;
        c.clock = ClockKind::Virtual;
        c.lock_dir = lockDir;
        // Two instruments with the same configuration play two programs that compete for one
        // device.
        SimulatedInstrument first(c), second(c);
        // A free module reports an empty owner. Putting the path of the failed lock in that place
        // makes the module read as taken, and tells the user which directory is at fault.
        EXPECT_THAT(first.AdcOwner(), HasSubstr(lockDir)) << lockDir;
        EXPECT_THAT(first.KvelOwner(), HasSubstr(lockDir)) << lockDir;
        EXPECT_EQ(first.TimerAllocate(), 0) << lockDir;
        // Setting the owner returns no result that is looked at here; a failed claim shows when
        // the owner is read back and is still the problem text, not "Orvanex".
        first.AdcSetOwner("Orvanex");
        EXPECT_THAT(first.AdcOwner(), HasSubstr(lockDir)) << "the claim failed";
        Messages m1, m2;
        DeviceLink a(first, m1), b(second, m2);
        // Neither link may open. If a failed lock were ignored, both would succeed and two
        // programs would drive the device at once.
        EXPECT_FALSE(a.OpenDevices()) << lockDir;
        EXPECT_FALSE(b.OpenDevices()) << lockDir;
        // Exactly one message per attempt: the link reports the module as used by another and does
        // not add a second message for the next device.
        EXPECT_THAT(m1.shown, ElementsAre(ids::MsgSystemUsedByOther));
        EXPECT_THAT(m2.shown, ElementsAre(ids::MsgSystemUsedByOther));
    }
    std::filesystem::remove_all(dir);
}

// The counterpart to the refusals above: with a directory that works, the lock has to admit one
// user at a time and let the next one in after release.
TEST(SimulatorLockBypass, UsableLockDirectoryIsMadeAndExcludes) {
    const std::string dir = FreshDirectory("sim-lock-good");
    SimulatorConfig c;
    c.clock = ClockKind::Virtual;
    // None of the three levels exists yet, so the claim has to create the whole chain and not just
    // the last directory.
    c.lock_dir = dir + "/made/at/claim";
    SimulatedInstrument first(c), second(c);
    Messages m1, m2;
    DeviceLink a(first, m1), b(second, m2);
    // Read before the first claim, this shows that a lock directory still to be made counts as
    // free, not as a problem.
    EXPECT_EQ(first.AdcOwner(), "");
    ASSERT_TRUE(a.OpenDevices());
    // The second instrument is a separate object with the same lock_dir, and it must see the name
    // under which the first one claimed the module.
    EXPECT_EQ(second.AdcOwner(), "Orvanex");
    EXPECT_FALSE(b.OpenDevices());
    // Closing gives the claim up. The same link b that was refused a moment ago can then open, so
    // a refusal must leave nothing behind that blocks a later try.
    a.CloseDevices();
    EXPECT_TRUE(b.OpenDevices());
    // The claim is released before the directory that holds the locks is deleted.
    b.CloseDevices();
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace orvanex::sim
