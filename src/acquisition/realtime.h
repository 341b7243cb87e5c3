#pragma once
// The scheduling of the sampling thread: SCHED_RR, as only a real-time policy
// holds against other programs' load (nice acts within the process's
// scheduling group only: session autogroup, desktop cgroup scope).
//
// Its windows poll the instrument's clock without sleeping, so on a machine
// whose cores are all busy a thread at normal priority loses the processor
// for whole time slices and the windows close late. The thread yields the
// kernel's throttling budget within its conversions and keeps the process's
// other threads off its core. Without the right, the desktop's real-time
// service is asked; else nice -20, else normal priority, which the caller
// tells the user about. The memory is locked to keep the loop's pages
// resident under memory pressure. Measurements: docs/sampling-scheduling.md.

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvanex {

enum class SamplingScheduling {
    NotAsked, // no run has measured yet
    Normal,   // the system granted nothing: normal priority
    RaisedNice,
    RealTime // a real-time policy, with the core yielded for a share of the time
};

// What RaiseSamplingPriority got for the calling thread, and what it was
// before (to be put back by RestoreSamplingPriority).
struct SamplingPriority {
    SamplingScheduling scheduling = SamplingScheduling::NotAsked;
    int nice = 0;             // the thread's nice value while raised
    int realtimePriority = 0; // while RealTime
    int policy = 0;           // the kernel's policy number while raised
    // The share of the time the sampling thread sleeps to leave its core to
    // the others (CoreYield); 0 for none.
    double yieldShare = 0;
    // The longest stretch (ns) without a sleep, under the kernel's watchdog
    // of real-time threads (RLIMIT_RTTIME); 0 when there is none.
    std::int64_t pauseEvery = 0;
    bool memoryLocked = false; // mlockall during the run
    // Why the raised priority was refused; empty when it was granted.
    std::string refused;
    // Why the memory was not locked; empty when it was.
    std::string memoryRefused;

    bool Raised() const {
        return scheduling == SamplingScheduling::RaisedNice ||
               scheduling == SamplingScheduling::RealTime;
    }
    // "nice -20, memory locked", "normal priority".
    std::string Describe() const;

    // Who granted it: empty when the thread could itself, else the service.
    std::string grantedBy;
    // Set when the kernel's watchdog found the thread running too long
    // without a pause (a driver call that spins) and it went back to normal.
    bool demoted = false;
    double watchdogSeconds = 0; // the watchdog's limit, while there is one

    // The thread's scheduling before the call (sched_getattr), put back by
    // RestoreSamplingPriority; `changed` is false when nothing was altered.
    bool changed = false;
    std::uint32_t previousPolicy = 0;
    std::uint64_t previousFlags = 0;
    int previousNice = 0;
    std::uint32_t previousPriority = 0;
    // The CPUs of the threads moved off the sampling core, to put back.
    struct Moved {
        pid_t tid = 0;
        std::vector<unsigned char> mask;
    };
    std::vector<Moved> moved;
};

// The desktop's real-time service, for a user who may not raise a thread
// (acquisition/realtime_kit.h); tests give their own.
struct RealtimeService {
    // Puts thread `tid` under SCHED_RR at up to `priority`; returns the
    // priority granted, or 0 with `why`.
    std::function<int(pid_t tid, int priority, std::string& why)> makeRealtime;
    // Lowers the nice value of `tid` towards `nice`; the value granted, or
    // 0 with `why`.
    std::function<int(pid_t tid, int nice, std::string& why)> makeHighPriority;
};
RealtimeService DesktopRealtimeService();

// The share of a CPU's time that real-time threads may take before the
// kernel throttles them: sched_rt_runtime_us of sched_rt_period_us, and that
// of the process's cpu cgroup on kernels that budget per group. 1 for none.
double RealtimeBudget();
// What the sampling thread leaves its core under a real-time policy.
double YieldShareFor(double budget);

// Asks for the scheduling described above for the calling thread, and locks
// the process's memory against paging where that cannot make later
// allocations fail (no locked-memory limit, or the right to exceed it).
// Threads the raised thread starts get normal priority.
SamplingPriority RaiseSamplingPriority();
SamplingPriority RaiseSamplingPriority(const RealtimeService& service);
// Puts the calling thread and the moved ones back as they were and unlocks
// the memory; notes in `got` whether the thread was demoted meanwhile.
void RestoreSamplingPriority(SamplingPriority& got);

// Sleeps the sampling thread for moments, between starting a conversion and
// reading it, so that it stays off its core for at least `share` of the
// time. A thread with a real-time policy must so leave the kernel's
// throttling budget and the other threads of its core their time; a sleep
// shorter than a conversion costs next to no conversions. How long the
// thread was really off its core is read from its own CPU clock every
// millisecond, as a sleep's cost differs from machine to machine.
// Below the fair tasks' reserve (5 %), a fair task left on the core takes
// its reserve in one piece of up to 50 ms (measured,
// docs/sampling-scheduling.md): a real-time thread yields at least that.
class CoreYield {
public:
    // `sleep`: the sleep asked for (ns), best a part of a conversion.
    // `pauseEvery` (ns): the longest stretch without a sleep whatever the
    // share, for the kernel's watchdog of real-time threads; 0 for none.
    explicit CoreYield(double share, std::int64_t sleep = 5000, std::int64_t pauseEvery = 0);
    void MaybeYield() {
        if (active_) Step();
    }
    // The sleeps so far.
    std::int64_t Sleeps() const { return sleeps_; }

private:
    void Step();
    void Calibrate(std::int64_t now);
    double share_;
    bool active_;
    std::int64_t sleep_;
    std::int64_t pauseEvery_;
    std::int64_t lastSleep_ = 0;
    std::int64_t start_ = 0;    // steady clock (ns)
    std::int64_t cpuStart_ = 0; // the thread's CPU clock (ns)
    std::int64_t given_ = 0;    // off the core so far (ns), estimated between calibrations
    std::int64_t perSleep_ = 0; // what one sleep gives (ns)
    std::int64_t sleeps_ = 0;
    std::int64_t calibratedAt_ = 0, sleepsAtCalibration_ = 0, givenAtCalibration_ = 0;
};

// A program given CAP_SYS_NICE by a file capability (setcap) would run the
// code it is told to load with that right: any user could then reschedule
// any process. Under such a start (`secure`, the kernel's AT_SECURE) the
// environment's Qt plugin folders are ignored, as the loader ignores
// LD_LIBRARY_PATH, and a driver library (ORVANEX_DRIVER) or a Qt plugin
// folder named on the command line makes the program give the right up before
// anything is loaded; a later run then says why it was not raised. Returns
// that reason, empty when the right was kept or there was none.
std::string GuardSchedulingRight(bool secure, int argc, char** argv);
// Whether this process was started with more rights than its user has.
bool StartedWithRaisedRights();

// The sentence the user is told when the sampling ran at normal priority;
// empty otherwise (also when no run measured).
std::string NormalPriorityNotice(const SamplingPriority& got);

} // namespace orvanex
