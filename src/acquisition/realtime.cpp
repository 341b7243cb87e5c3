#include "acquisition/realtime.h"
#include "acquisition/realtime_kit.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <linux/capability.h>
#include <sched.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvanex {

namespace {

// The kernel's struct sched_attr (first version), which not every C library
// declares.
struct SchedAttr {
    std::uint32_t size = sizeof(SchedAttr);
    std::uint32_t policy = 0;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0;
    std::uint64_t deadline = 0;
    std::uint64_t period = 0;
};
static_assert(sizeof(SchedAttr) == 48);

constexpr std::uint32_t PolicyOther = 0;
constexpr std::uint32_t PolicyRoundRobin = 2;
constexpr std::uint64_t FlagResetOnFork = 0x01;
constexpr int RaisedNice = -20;
// Below the kernel's interrupt threads (50) and within what the desktop's
// service grants by default (20).
constexpr int WantedRealtimePriority = 10;
// Over the throttling budget, so that the thread is never throttled.
constexpr double YieldMargin = 0.01;
// The time the kernel keeps for fair tasks on a core that a real-time thread
// holds (50 ms of each second). Left to them in moments, as the yield does,
// it never comes due in one piece that would stop the sampling for 50 ms.
constexpr double FairReserve = 0.05;
// How long the desktop's service may take to answer, before the run starts.
constexpr std::chrono::milliseconds ServiceTimeout{1000};
// Under the service's watchdog limit (RTTimeUSecMax, 200 ms by default).
constexpr std::int64_t PauseEvery = 20000000; // ns

int SetAttr(const SchedAttr& attr, pid_t tid = 0) {
    return int(syscall(SYS_sched_setattr, tid, &attr, 0u));
}

pid_t OwnTid() {
    return pid_t(syscall(SYS_gettid));
}

std::atomic<pid_t> realtimeThread{0};
// Set once at start, before any thread (GuardSchedulingRight).
std::string droppedRight;
std::atomic<bool> realtimeDemoted{false};
struct sigaction previousCpuLimitAction {};
static_assert(std::atomic<pid_t>::is_always_lock_free);

extern "C" void OnCpuLimit(int) {
    const pid_t tid = realtimeThread.load(std::memory_order_relaxed);
    if (tid == 0) return;
    const int saved = errno;
    SchedAttr normal;
    normal.flags = FlagResetOnFork;
    SetAttr(normal, tid);
    realtimeDemoted.store(true, std::memory_order_relaxed);
    errno = saved;
}

bool ReadLong(const std::string& path, long long& value) {
    std::ifstream in(path);
    return bool(in >> value);
}

double BudgetOf(const std::string& runtimeFile, const std::string& periodFile) {
    long long runtime = 0, period = 0;
    if (!ReadLong(runtimeFile, runtime) || !ReadLong(periodFile, period)) return 1;
    if (runtime < 0 || period <= 0) return 1;
    return std::min(1.0, double(runtime) / double(period));
}

// The thread's CPUs as bytes of a cpu_set_t; empty when unreadable.
std::vector<unsigned char> AffinityOf(pid_t tid) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(tid, sizeof set, &set) != 0) return {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(&set);
    return std::vector<unsigned char>(bytes, bytes + sizeof set);
}

bool SetAffinity(pid_t tid, const std::vector<unsigned char>& mask) {
    if (mask.size() != sizeof(cpu_set_t)) return false;
    cpu_set_t set;
    std::memcpy(&set, mask.data(), sizeof set);
    return sched_setaffinity(tid, sizeof set, &set) == 0;
}

// Moves the process's other threads (the window's, the plotter, the
// journal's writer) off the core the calling thread runs on: a normal thread
// queued behind the real-time one would get only its yields. The real-time
// thread itself is not pinned: the kernel moves it away when its core is
// taken (another real-time thread, the fair tasks' reserve).
void KeepOthersOffThisCore(SamplingPriority& got) {
    const int cpu = sched_getcpu();
    const pid_t self = OwnTid();
    if (cpu < 0 || cpu >= CPU_SETSIZE) return;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return;
    while (const dirent* entry = readdir(tasks)) {
        const pid_t tid = pid_t(std::atol(entry->d_name));
        if (tid <= 0 || tid == self) continue;
        std::vector<unsigned char> mask = AffinityOf(tid);
        if (mask.empty()) continue;
        cpu_set_t set;
        std::memcpy(&set, mask.data(), sizeof set);
        if (!CPU_ISSET(cpu, &set) || CPU_COUNT(&set) < 2) continue;
        CPU_CLR(cpu, &set);
        if (sched_setaffinity(tid, sizeof set, &set) == 0)
            got.moved.push_back({tid, std::move(mask)});
    }
    closedir(tasks);
}

bool GetAttr(SchedAttr& attr) {
    attr = SchedAttr{};
    return syscall(SYS_sched_getattr, 0, &attr, unsigned(sizeof attr), 0u) == 0;
}

std::string SecondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

std::string Reason(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

bool HasCapability(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    return (data[capability / 32].effective >> (capability % 32)) & 1u;
}

// With MCL_FUTURE every later mapping counts against RLIMIT_MEMLOCK, so
// under a finite limit a locked process would see allocations fail: the
// memory is locked only where no limit applies.
bool LockMemory(std::string& refused) {
    rlimit limit{};
    if (!HasCapability(CAP_IPC_LOCK) &&
        (getrlimit(RLIMIT_MEMLOCK, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY)) {
        refused = "memory not locked: the locked-memory limit is " +
                  std::to_string(limit.rlim_cur / 1024) + " kB";
        return false;
    }
    // Only pages in use are locked: stacks and reservations are not filled.
    if (mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT) != 0) {
        refused = Reason("mlockall", errno);
        return false;
    }
    return true;
}

} // namespace

std::int64_t Nanoseconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// How often the thread's own CPU clock is read (a system call), in ns.
constexpr std::int64_t CalibrateEvery = 1000000;
constexpr std::int64_t LongestYield = 50000;

CoreYield::CoreYield(double share, std::int64_t sleep, std::int64_t pauseEvery)
    : share_(std::isfinite(share) && share > 0 ? std::min(share, 0.5) : 0),
      active_(share_ > 0 || pauseEvery > 0),
      sleep_(std::clamp<std::int64_t>(sleep, 500, LongestYield)),
      pauseEvery_(std::max<std::int64_t>(pauseEvery, 0)), perSleep_(sleep_ / 2) {
    if (!active_) return;
    start_ = calibratedAt_ = lastSleep_ = Nanoseconds(CLOCK_MONOTONIC);
    cpuStart_ = Nanoseconds(CLOCK_THREAD_CPUTIME_ID);
}

void CoreYield::Calibrate(std::int64_t now) {
    const std::int64_t off = (now - start_) - (Nanoseconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart_);
    if (sleeps_ > sleepsAtCalibration_) {
        const std::int64_t each = (off - givenAtCalibration_) / (sleeps_ - sleepsAtCalibration_);
        perSleep_ = std::clamp<std::int64_t>(each, 100, sleep_ * 4);
        // A sleep so short that its timer runs out before the thread leaves
        // the core gives nothing (and does not count as a pause).
        if (each < sleep_ / 4) sleep_ = std::min<std::int64_t>(sleep_ * 2, LongestYield);
    }
    given_ = off;
    // Time off the core long ago (throttled, stopped) is not saved up: the
    // thread never owes more than a millisecond's share.
    const double floor = share_ * double(now - start_ - CalibrateEvery);
    if (double(given_) > floor + 2 * share_ * CalibrateEvery)
        given_ = std::int64_t(floor + 2 * share_ * CalibrateEvery);
    calibratedAt_ = now;
    sleepsAtCalibration_ = sleeps_;
    givenAtCalibration_ = off;
}

void CoreYield::Step() {
    const std::int64_t now = Nanoseconds(CLOCK_MONOTONIC);
    if (now - calibratedAt_ >= CalibrateEvery) Calibrate(now);
    const bool owed = double(given_) < share_ * double(now - start_);
    if (!owed && !(pauseEvery_ > 0 && now - lastSleep_ >= pauseEvery_)) return;
    const timespec pause{0, long(sleep_)};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
    ++sleeps_;
    given_ += perSleep_;
    lastSleep_ = now;
}

std::string SamplingPriority::Describe() const {
    std::string text;
    switch (scheduling) {
    case SamplingScheduling::NotAsked:
        return "not asked";
    case SamplingScheduling::Normal:
        text = "normal priority";
        break;
    case SamplingScheduling::RaisedNice:
        text = "nice " + std::to_string(nice);
        break;
    case SamplingScheduling::RealTime:
        text = std::string(policy == 1 ? "SCHED_FIFO " : "SCHED_RR ") +
               std::to_string(realtimePriority);
        break;
    }
    if (!grantedBy.empty()) text += " by " + grantedBy;
    if (demoted) text += ", back to normal after running without a pause";
    if (memoryLocked) text += ", memory locked";
    return text;
}

double RealtimeBudget() {
    double budget =
        BudgetOf("/proc/sys/kernel/sched_rt_runtime_us", "/proc/sys/kernel/sched_rt_period_us");
    // Kernels that budget real-time time per group show it in the cpu
    // controller of the first cgroup version.
    std::ifstream groups("/proc/self/cgroup");
    for (std::string line; std::getline(groups, line);) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        if (controllers.find(",cpu,") == std::string::npos) continue;
        const std::string path = line.substr(second + 1);
        for (const char* mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
            const std::string dir = std::string(mount) + path;
            budget =
                std::min(budget, BudgetOf(dir + "/cpu.rt_runtime_us", dir + "/cpu.rt_period_us"));
        }
    }
    return budget;
}

double YieldShareFor(double budget) {
    if (!std::isfinite(budget) || budget >= 1) return 0;
    return std::clamp(1 - budget, 0.0, 0.4) + YieldMargin;
}

namespace {

bool TryRoundRobin(int priority, std::string& refused) {
    SchedAttr rr;
    rr.policy = PolicyRoundRobin;
    rr.flags = FlagResetOnFork;
    rr.priority = std::uint32_t(priority);
    if (SetAttr(rr) == 0) return true;
    refused = Reason("SCHED_RR " + std::to_string(priority), errno);
    return false;
}

// A thread under the kernel's watchdog that runs too long without a pause
// (a driver call that spins) is sent SIGXCPU, and killed at the hard limit:
// it goes back to normal priority instead.
void WatchRealtimeThread(SamplingPriority& got) {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        got.watchdogSeconds = double(limit.rlim_cur) * 1e-6;
    realtimeDemoted.store(false);
    realtimeThread.store(OwnTid());
    struct sigaction action {};
    action.sa_handler = OnCpuLimit;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXCPU, &action, &previousCpuLimitAction);
}

} // namespace

SamplingPriority RaiseSamplingPriority() {
    return RaiseSamplingPriority(DesktopRealtimeService());
}

SamplingPriority RaiseSamplingPriority(const RealtimeService& service) {
    SamplingPriority got;
    got.scheduling = SamplingScheduling::Normal;
    SchedAttr before;
    if (GetAttr(before)) {
        got.previousPolicy = before.policy;
        got.previousFlags = before.flags;
        got.previousNice = before.nice;
        got.previousPriority = before.priority;
        got.nice = before.nice;
    }
    std::vector<std::string> refusals;
    // The service grants only under the kernel's watchdog (RLIMIT_RTTIME),
    // which the thread's sleeps satisfy.
    auto granted = [&](int priority, bool watched) {
        got.scheduling = SamplingScheduling::RealTime;
        got.policy = int(PolicyRoundRobin);
        got.realtimePriority = priority;
        got.yieldShare = YieldShareFor(std::min(RealtimeBudget(), 1 - FairReserve));
        got.pauseEvery = watched ? PauseEvery : 0;
        got.changed = true;
    };

    // Threads started from here on (the plotter, a driver's own) are not
    // raised with it. A user may hold a lower real-time limit of their own.
    std::string why;
    rlimit rtprio{};
    int priority = WantedRealtimePriority;
    if (TryRoundRobin(priority, why)) {
        granted(priority, false);
    } else if (getrlimit(RLIMIT_RTPRIO, &rtprio) == 0 && rtprio.rlim_cur > 0 &&
               rtprio.rlim_cur < rlim_t(priority) && TryRoundRobin(int(rtprio.rlim_cur), why)) {
        granted(int(rtprio.rlim_cur), false);
    } else {
        refusals.push_back(why);
        std::string serviceWhy = "not available";
        const int given = service.makeRealtime
                              ? service.makeRealtime(OwnTid(), WantedRealtimePriority, serviceWhy)
                              : 0;
        if (given > 0) {
            got.grantedBy = "the desktop's real-time service";
            granted(given, true);
        } else {
            refusals.push_back("the desktop's real-time service: " + serviceWhy);
        }
    }

    if (got.scheduling == SamplingScheduling::Normal) {
        SchedAttr nice;
        nice.policy = PolicyOther;
        nice.flags = FlagResetOnFork;
        nice.nice = RaisedNice;
        if (SetAttr(nice) == 0) {
            got.scheduling = SamplingScheduling::RaisedNice;
            got.nice = RaisedNice;
            got.changed = true;
        } else {
            refusals.push_back(Reason("nice " + std::to_string(RaisedNice), errno));
            std::string serviceWhy = "not available";
            const int given = service.makeHighPriority
                                  ? service.makeHighPriority(OwnTid(), RaisedNice, serviceWhy)
                                  : 0;
            if (given < 0) {
                got.scheduling = SamplingScheduling::RaisedNice;
                got.nice = given;
                got.grantedBy = "the desktop's real-time service";
                got.changed = true;
            }
        }
    }
    if (got.scheduling == SamplingScheduling::Normal) {
        if (!droppedRight.empty()) refusals.insert(refusals.begin(), droppedRight);
        for (const std::string& r : refusals)
            got.refused += (got.refused.empty() ? "" : "; ") + r;
    }
    if (got.scheduling == SamplingScheduling::RealTime) {
        if (got.pauseEvery > 0) WatchRealtimeThread(got);
        KeepOthersOffThisCore(got);
    }
    got.memoryLocked = LockMemory(got.memoryRefused);
    return got;
}

void RestoreSamplingPriority(SamplingPriority& got) {
    if (got.memoryLocked) munlockall();
    for (const SamplingPriority::Moved& m : got.moved)
        SetAffinity(m.tid, m.mask);
    got.moved.clear();
    if (got.scheduling == SamplingScheduling::RealTime && got.pauseEvery > 0) {
        realtimeThread.store(0);
        got.demoted = realtimeDemoted.exchange(false);
        sigaction(SIGXCPU, &previousCpuLimitAction, nullptr);
    }
    if (!got.changed) return;
    SchedAttr back;
    back.policy = got.previousPolicy;
    back.flags = got.previousFlags;
    back.nice = got.previousNice;
    back.priority = got.previousPriority;
    if (SetAttr(back) == 0) return;
    // A thread without the right may not clear the flag the service set.
    back.flags |= FlagResetOnFork;
    if (SetAttr(back) == 0) return;
    // A policy the thread had may need a right it lost: normal at least.
    SchedAttr normal;
    if (SetAttr(normal) != 0) {
        normal.flags = FlagResetOnFork;
        SetAttr(normal);
    }
}

RealtimeService DesktopRealtimeService() {
    RealtimeService service;
    service.makeRealtime = [](pid_t tid, int priority, std::string& why) {
        return RealtimeKitMakeRealtime(tid, priority, why, ServiceTimeout);
    };
    service.makeHighPriority = [](pid_t tid, int nice, std::string& why) {
        if (!RealtimeKitMakeHighPriority(tid, nice, why, ServiceTimeout)) return 0;
        errno = 0;
        const int got = getpriority(PRIO_PROCESS, id_t(tid));
        return errno == 0 ? got : 0;
    };
    return service;
}

bool StartedWithRaisedRights() {
    return getauxval(AT_SECURE) != 0;
}

std::string GuardSchedulingRight(bool secure, int argc, char** argv) {
    if (!secure) return {};
    for (const char* name : {"QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH"})
        unsetenv(name);
    std::string foreign;
    if (const char* driver = std::getenv("ORVANEX_DRIVER"); driver && *driver)
        foreign = "a driver library is named by ORVANEX_DRIVER";
    for (int k = 1; k < argc && foreign.empty(); ++k) {
        const std::string arg = argv[k] ? argv[k] : "";
        // Qt's other plugins are named, and come from its own folders then.
        if (arg == "-platformpluginpath" || arg == "--platformpluginpath" ||
            arg.rfind("-platformpluginpath=", 0) == 0)
            foreign = "the command line names a folder of Qt plugins";
    }
    if (foreign.empty()) return {};
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0) return {};
    const std::uint32_t bit = 1u << (CAP_SYS_NICE % 32);
    auto& word = data[CAP_SYS_NICE / 32];
    if (!((word.permitted | word.effective | word.inheritable) & bit)) return {};
    word.effective &= ~bit;
    word.permitted &= ~bit;
    word.inheritable &= ~bit;
    if (syscall(SYS_capset, &header, data) != 0) return {};
    droppedRight = "the right to raise it was given up at start, as " + foreign;
    return droppedRight;
}

std::string NormalPriorityNotice(const SamplingPriority& got) {
    if (got.demoted)
        return "The sampling went back to normal priority during the measurement, as a call to "
               "the instrument's driver ran for over " +
               SecondsText(got.watchdogSeconds) +
               " s without a pause. While other programs keep every processor busy, the points "
               "after it may be measured late and with fewer conversions.";
    if (got.scheduling != SamplingScheduling::Normal) return {};
    return "The measurement ran at normal priority, as the system did not grant the raised "
           "scheduling that keeps its sampling on time (" +
           got.refused +
           "). While other programs keep every processor busy, points may be measured late "
           "and with fewer conversions.";
}

} // namespace orvanex
