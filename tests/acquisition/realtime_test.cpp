// The sampling thread's scheduling: what the system grants, that threads it
// starts stay normal, that it and the threads moved off its core are put
// back, the way down when the rights are missing, the desktop's service, the
// yield within conversions and the watchdog of real-time threads.

#include "acquisition/realtime.h"
#include "tests/acquisition/scheduling_rights.h"
#include "tests/support/private_system_bus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <ctime>
#include <fstream>
#include <sched.h>
#include <thread>

namespace orvanex {
namespace {

using ::testing::HasSubstr;
using testing::ThreadScheduling;

// Locked memory of this process in kB (VmLck).
long LockedKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmLck:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

pid_t Tid() {
    return pid_t(syscall(SYS_gettid));
}

int CpuCount(pid_t tid) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(tid, sizeof set, &set) != 0) return -1;
    return CPU_COUNT(&set);
}

bool AllowedOn(pid_t tid, int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(tid, sizeof set, &set) == 0 && CPU_ISSET(cpu, &set);
}

double Seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A service that grants nothing and says so.
RealtimeService RefusingService() {
    RealtimeService s;
    s.makeRealtime = [](pid_t, int, std::string& why) {
        why = "org.freedesktop.DBus.Error.AccessDenied: not for you";
        return 0;
    };
    s.makeHighPriority = [](pid_t, int, std::string& why) {
        why = "not either";
        return 0;
    };
    return s;
}

TEST(SamplingPriority, IsRealTimeForTheCallingThreadOnlyWithTheOthersOffItsCoreAndPutBack) {
    const std::string before = ThreadScheduling();
    // A thread of the process that lives through the run, as the window's.
    std::atomic<pid_t> otherTid{0};
    std::atomic<bool> done{false};
    std::thread other([&] {
        otherTid = Tid();
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (otherTid == 0)
        std::this_thread::yield();
    const int cpusBefore = CpuCount(otherTid);

    SamplingPriority got = RaiseSamplingPriority(RefusingService());
    if (got.scheduling != SamplingScheduling::RealTime) {
        RestoreSamplingPriority(got);
        done = true;
        other.join();
        GTEST_SKIP() << "this process may not use a real-time policy: " << got.refused;
    }
    const std::string raised = ThreadScheduling();
    const int cpu = sched_getcpu();
    const bool otherOnCore = AllowedOn(otherTid, cpu);
    const int ownCpus = CpuCount(0);
    std::string started;
    std::thread([&] { started = ThreadScheduling(); }).join();
    const long locked = LockedKb();
    RestoreSamplingPriority(got);
    const int cpusAfter = CpuCount(otherTid);
    done = true;
    other.join();

    EXPECT_EQ(raised, "policy 2 nice 0");
    EXPECT_EQ(got.Describe().rfind("SCHED_RR 10", 0), 0u) << got.Describe();
    EXPECT_TRUE(got.grantedBy.empty()) << "the thread could itself";
    EXPECT_EQ(got.refused, "");
    EXPECT_EQ(got.pauseEvery, 0) << "no watchdog asked for";
    EXPECT_EQ(got.yieldShare, YieldShareFor(std::min(RealtimeBudget(), 0.95)))
        << "at least the fair tasks' reserve, and the throttling budget";
    EXPECT_EQ(started, "policy 0 nice 0") << "a thread it starts is not raised";
    EXPECT_EQ(ThreadScheduling(), before);
    EXPECT_EQ(ownCpus, CpuCount(0)) << "the sampling thread itself is not pinned";
    if (cpusBefore > 1) {
        EXPECT_FALSE(otherOnCore) << "the other thread was kept off the sampling core";
        EXPECT_EQ(cpusAfter, cpusBefore) << "and put back";
    }
    if (got.memoryLocked) {
#ifndef __SANITIZE_ADDRESS__
        // Under the address sanitizer the kernel counts none of the pages
        // locked on fault (its shadow is mapped without reserve).
        EXPECT_GT(locked, 0);
#endif
        EXPECT_EQ(LockedKb(), 0) << "unlocked again";
    }
    EXPECT_EQ(NormalPriorityNotice(got), "");
}

TEST(SamplingPriority, WithoutTheRightsTheThreadStaysNormalAndTheUserIsToldWhy) {
    const std::string child = testing::WithoutSchedulingRights([] {
        SamplingPriority got = RaiseSamplingPriority(RefusingService());
        const std::string during = ThreadScheduling();
        RestoreSamplingPriority(got);
        return got.Describe() + "|" + during + "|" + ThreadScheduling() + "|" + got.refused + "|" +
               got.memoryRefused + "|" + NormalPriorityNotice(got);
    });
    EXPECT_THAT(child, HasSubstr("normal priority|policy 0 nice 0|policy 0 nice 0|"));
    EXPECT_THAT(child, HasSubstr("|SCHED_RR 10: Operation not permitted; the desktop's real-time "
                                 "service: org.freedesktop.DBus.Error.AccessDenied: not for you; "
                                 "nice -20: Operation not permitted|memory not locked: the "
                                 "locked-memory limit is 64 kB|"));
    EXPECT_THAT(child, HasSubstr("The measurement ran at normal priority"));
}

TEST(SamplingPriority, WithoutAServiceOnTheMachineTheUserIsToldSo) {
    // The machine's own default: no system bus here (the child's points nowhere).
    const std::string child = testing::WithoutSchedulingRights([] {
        SamplingPriority got = RaiseSamplingPriority();
        RestoreSamplingPriority(got);
        return got.Describe() + "|" + got.refused;
    });
    EXPECT_THAT(child, HasSubstr("normal priority|SCHED_RR 10: Operation not permitted; the "
                                 "desktop's real-time service: "));
    EXPECT_THAT(child, HasSubstr("; nice -20: Operation not permitted"));
}

TEST(SamplingPriority, AUserWithARealTimeLimitOfTheirOwnGetsWhatItAllows) {
    // As a group granted "rtprio 5" in the system's limits would.
    rlimit hard{};
    if (getrlimit(RLIMIT_RTPRIO, &hard) != 0 || hard.rlim_max < 5)
        GTEST_SKIP() << "this process's real-time limit is below 5 and may not be raised";
    const std::string child = testing::WithoutSchedulingRights(
        [] {
            SamplingPriority got = RaiseSamplingPriority(RefusingService());
            const std::string during = ThreadScheduling();
            RestoreSamplingPriority(got);
            return got.Describe() + "|" + during + "|" + ThreadScheduling();
        },
        5);
    EXPECT_THAT(child, HasSubstr("SCHED_RR 5"));
    EXPECT_THAT(child, HasSubstr("|policy 2 nice 0|policy 0 nice 0"));
}

// A privileged process that puts the threads it is sent under SCHED_RR, as
// the desktop's service does for a user who may not: this test process,
// serving a child that has no rights.
class GrantingPeer {
public:
    GrantingPeer() {
        if (pipe(requests_) != 0 || pipe(replies_) != 0) return;
        thread_ = std::thread([this] {
            for (pid_t tid; read(requests_[0], &tid, sizeof tid) == ssize_t(sizeof tid);) {
                sched_param p{};
                p.sched_priority = 10;
                const int granted =
                    sched_setscheduler(tid, SCHED_RR | SCHED_RESET_ON_FORK, &p) == 0 ? 10 : 0;
                (void)!write(replies_[1], &granted, sizeof granted);
            }
        });
    }
    ~GrantingPeer() {
        close(requests_[1]);
        if (thread_.joinable()) thread_.join();
        for (int fd : {requests_[0], replies_[0], replies_[1]})
            close(fd);
    }
    // For the child: asks for `tid` as the service's client does.
    int Ask(pid_t tid) {
        int granted = 0;
        if (write(requests_[1], &tid, sizeof tid) != ssize_t(sizeof tid) ||
            read(replies_[0], &granted, sizeof granted) != ssize_t(sizeof granted))
            return 0;
        return granted;
    }

private:
    int requests_[2] = {-1, -1}, replies_[2] = {-1, -1};
    std::thread thread_;
};

TEST(SamplingPriority, TheServiceGrantsUnderItsWatchdogAndTheThreadPausesForIt) {
    SamplingPriority own = RaiseSamplingPriority(RefusingService());
    const bool mayGrant = own.scheduling == SamplingScheduling::RealTime;
    RestoreSamplingPriority(own);
    if (!mayGrant) GTEST_SKIP() << "this process may not grant a real-time policy";
    GrantingPeer peer;
    const std::string child = testing::WithoutSchedulingRights([&peer] {
        pid_t asked = 0;
        RealtimeService service;
        service.makeRealtime = [&](pid_t tid, int, std::string& why) {
            asked = tid;
            // The service's condition: a watchdog limit on the process.
            const rlimit rttime{100000, 200000};
            if (setrlimit(RLIMIT_RTTIME, &rttime) != 0) {
                why = "setrlimit";
                return 0;
            }
            return peer.Ask(tid);
        };
        SamplingPriority got = RaiseSamplingPriority(service);
        const std::string during = ThreadScheduling();
        // A driver call that spins for 0.3 s of the thread's own time.
        const double start = Seconds(CLOCK_THREAD_CPUTIME_ID);
        while (Seconds(CLOCK_THREAD_CPUTIME_ID) - start < 0.3) {
        }
        const std::string afterSpin = ThreadScheduling();
        RestoreSamplingPriority(got);
        return std::to_string(asked == Tid()) + "|" + during + "|" + afterSpin + "|" +
               got.Describe() + "|" + std::to_string(got.yieldShare) + "|" +
               std::to_string(got.pauseEvery) + "|" + NormalPriorityNotice(got);
    });
    EXPECT_THAT(child, HasSubstr("1|policy 2 nice 0|policy 0 nice 0|SCHED_RR 10 by the desktop's "
                                 "real-time service, back to normal after running without a "
                                 "pause"))
        << "SIGXCPU put the thread back instead of the kernel killing it";
    // Whatever the kernel's budget, a thread that pauses leaves the fair
    // tasks their reserve.
    EXPECT_THAT(child, HasSubstr("|0.06"));
    EXPECT_THAT(child, HasSubstr("|20000000|"));
    EXPECT_THAT(child, HasSubstr("went back to normal priority during the measurement, as a call "
                                 "to the instrument's driver ran for over 0.1 s without a pause"));
}

// CAP_SYS_NICE in this process's effective and permitted sets, as "ep".
std::string NiceRight() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0) return "?";
    const std::uint32_t bit = 1u << (CAP_SYS_NICE % 32);
    const auto& word = data[CAP_SYS_NICE / 32];
    return std::string(word.effective & bit ? "e" : "") + (word.permitted & bit ? "p" : "");
}

TEST(SchedulingRight, IsGivenUpUnderAFileCapabilityWhenForeignCodeIsNamed) {
    // A start with raised rights (`secure`), as setcap gives them; the
    // process itself is root here, so its right is there to give up.
    if (NiceRight() != "ep") GTEST_SKIP() << "this process has no CAP_SYS_NICE";
    struct Case {
        bool secure;
        const char* driver;
        std::vector<std::string> args;
        const char* expected; // right|reason|QT_PLUGIN_PATH
    } cases[] = {
        {false, "/tmp/lib.so", {}, "ep||/home/x/plugins"},
        {true, nullptr, {"run"}, "ep||(unset)"},
        {true,
         "/tmp/lib.so",
         {"run"},
         "|the right to raise it was given up at start, as a driver library is named by "
         "ORVANEX_DRIVER|(unset)"},
        {true,
         nullptr,
         {"-platformpluginpath", "/tmp/p"},
         "|the right to raise it was given up at start, as the command line names a folder of "
         "Qt plugins|(unset)"},
        {true, nullptr, {"-platformpluginpath=/tmp/p"}, "|the right to raise it"},
    };
    for (const Case& c : cases) {
        const std::string child = testing::InChild(
            [&c] {
                setenv("QT_PLUGIN_PATH", "/home/x/plugins", 1);
                if (c.driver)
                    setenv("ORVANEX_DRIVER", c.driver, 1);
                else
                    unsetenv("ORVANEX_DRIVER");
                std::vector<std::string> args = {"orvanex"};
                args.insert(args.end(), c.args.begin(), c.args.end());
                std::vector<char*> argv;
                for (std::string& a : args)
                    argv.push_back(a.data());
                argv.push_back(nullptr);
                const std::string reason =
                    GuardSchedulingRight(c.secure, int(args.size()), argv.data());
                const char* plugins = std::getenv("QT_PLUGIN_PATH");
                return NiceRight() + "|" + reason + "|" + (plugins ? plugins : "(unset)");
            },
            false);
        EXPECT_THAT(child, ::testing::StartsWith(c.expected)) << c.secure << " " << c.driver;
    }
}

TEST(SchedulingRight, ARunAfterItWasGivenUpSaysWhy) {
    if (NiceRight() != "ep") GTEST_SKIP() << "this process has no CAP_SYS_NICE";
    const std::string child = testing::InChild(
        [] {
            setenv("ORVANEX_DRIVER", "/tmp/lib.so", 1);
            char name[] = "orvanex";
            char* argv[] = {name, nullptr};
            GuardSchedulingRight(true, 1, argv);
            SamplingPriority got = RaiseSamplingPriority(RefusingService());
            RestoreSamplingPriority(got);
            return got.Describe() + "|" + got.refused;
        },
        false);
    EXPECT_THAT(child, ::testing::StartsWith("normal priority"));
    EXPECT_THAT(child, HasSubstr("|the right to raise it was given up at start, "
                                 "as a driver library is named by ORVANEX_DRIVER; SCHED_RR 10: "
                                 "Operation not permitted;"));
}

TEST(SamplingPriority, YieldSharesFollowTheThrottlingBudget) {
    struct Case {
        double budget, share;
    } cases[] = {
        {1.0, 0.0},      // nothing throttled: no yield at all
        {0.95, 0.06},    // the stock budget, and a margin
        {0.5, 0.41},     // a tight one, capped
        {0.0, 0.41},     //
        {NAN, 0.0},      // unreadable: as none
        {INFINITY, 0.0}, //
    };
    for (const Case& c : cases)
        EXPECT_NEAR(YieldShareFor(c.budget), c.share, 1e-12) << c.budget;
    const double budget = RealtimeBudget();
    EXPECT_GT(budget, 0);
    EXPECT_LE(budget, 1);
}

TEST(CoreYield, LeavesTheCoreForItsShareAndPausesWhenAskedToWhatever) {
    // The thread's time off its core, from its own CPU clock, over a busy
    // stretch that asks for yields as the sampling loop does.
    auto offShare = [](CoreYield& y, double seconds) {
        const double wall = Seconds(CLOCK_MONOTONIC), cpu = Seconds(CLOCK_THREAD_CPUTIME_ID);
        while (Seconds(CLOCK_MONOTONIC) - wall < seconds)
            y.MaybeYield();
        const double w = Seconds(CLOCK_MONOTONIC) - wall;
        return (w - (Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu)) / w;
    };
    CoreYield tenth(0.1, 5000);
    EXPECT_GE(offShare(tenth, 0.1), 0.08);
    EXPECT_GT(tenth.Sleeps(), 0);

    CoreYield none(0);
    offShare(none, 0.02);
    EXPECT_EQ(none.Sleeps(), 0);

    CoreYield pauses(0, 5000, 5000000);
    offShare(pauses, 0.05);
    EXPECT_GE(pauses.Sleeps(), 8) << "one at least every 5 ms";
    EXPECT_LE(pauses.Sleeps(), 12);
}

} // namespace
} // namespace orvanex
