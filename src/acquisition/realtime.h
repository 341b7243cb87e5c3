#pragma once
// The scheduling of the sampling thread. Its windows poll the instrument's
// clock without sleeping, so on a machine whose cores are all busy a thread
// at normal priority loses the processor for whole time slices (several
// milliseconds) and the windows close late.
//
// What was measured on 15 busy cores (1 ms windows, 10 us conversions):
// - normal priority: 50-74 % of the conversions, window lateness p99 ~4 ms;
// - SCHED_FIFO or SCHED_RR: the kernel's real-time throttling
//   (sched_rt_runtime_us, 95 % of each second) stops the thread for ~50 ms
//   every second; sleeping enough of each period to stay within it costs
//   more than 5 % of the conversions;
// - nice -20: 99 % of the conversions and p99 ~10 us, but the busy threads
//   still get their slices now and then: a few windows in a thousand are
//   1-10 ms late;
// - SCHED_DEADLINE with the whole period as its runtime: 99 %, p99 ~10 us,
//   no window 1 ms late. The kernel's fair server still gives normal tasks
//   stuck on that core their 5 %, so the machine stays sound.
// Hence: the deadline reservation, else nice -20, else normal priority,
// which the caller tells the user about.

#include <cstdint>
#include <string>

namespace orvanex {

enum class SamplingScheduling {
    NotAsked, // no run has measured yet
    Normal,   // the system granted nothing: normal priority
    RaisedNice,
    Deadline
};

// What RaiseSamplingPriority got for the calling thread, and what it was
// before (to be put back by RestoreSamplingPriority).
struct SamplingPriority {
    SamplingScheduling scheduling = SamplingScheduling::NotAsked;
    int nice = 0;              // the thread's nice value while raised
    bool memoryLocked = false; // mlockall during the run
    // Why each stronger step was refused, "; "-separated; empty when the
    // deadline reservation was granted.
    std::string refused;
    // Why the memory was not locked; empty when it was.
    std::string memoryRefused;

    bool Raised() const {
        return scheduling == SamplingScheduling::RaisedNice ||
               scheduling == SamplingScheduling::Deadline;
    }
    // "SCHED_DEADLINE, memory locked", "nice -20", "normal priority".
    std::string Describe() const;

    // The thread's scheduling before the call (sched_getattr), put back by
    // RestoreSamplingPriority; `changed` is false when nothing was altered.
    bool changed = false;
    std::uint32_t previousPolicy = 0;
    std::uint64_t previousFlags = 0;
    int previousNice = 0;
    std::uint32_t previousPriority = 0;
};

// Asks for the scheduling described above for the calling thread, and locks
// the process's memory against paging where that cannot make later
// allocations fail (no locked-memory limit, or the right to exceed it).
// Threads the raised thread starts get normal priority.
SamplingPriority RaiseSamplingPriority();
// Puts the calling thread back as it was and unlocks the memory.
void RestoreSamplingPriority(const SamplingPriority& got);

// The sentence the user is told when the sampling ran at normal priority;
// empty otherwise (also when no run measured).
std::string NormalPriorityNotice(const SamplingPriority& got);

} // namespace orvanex
