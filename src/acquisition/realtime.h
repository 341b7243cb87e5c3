#pragma once
// The scheduling of the sampling thread. Its windows poll the instrument's
// clock without sleeping, so on a machine whose cores are all busy a thread
// at normal priority loses the processor for whole time slices (several
// milliseconds) and the windows close late.
// Nice -20 keeps ~98 % of the conversions on busy cores while every other
// thread keeps its share; the real-time policies were measured to be
// throttled or to starve the window's thread (docs/sampling-scheduling.md).
// Hence nice -20, else normal priority, which the caller tells the user
// about. The memory is locked to keep the loop's pages resident under
// memory pressure.

#include <cstdint>
#include <string>

namespace orvanex {

enum class SamplingScheduling {
    NotAsked, // no run has measured yet
    Normal,   // the system granted nothing: normal priority
    RaisedNice
};

// What RaiseSamplingPriority got for the calling thread, and what it was
// before (to be put back by RestoreSamplingPriority).
struct SamplingPriority {
    SamplingScheduling scheduling = SamplingScheduling::NotAsked;
    int nice = 0;              // the thread's nice value while raised
    bool memoryLocked = false; // mlockall during the run
    // Why the raised priority was refused; empty when it was granted.
    std::string refused;
    // Why the memory was not locked; empty when it was.
    std::string memoryRefused;

    bool Raised() const { return scheduling == SamplingScheduling::RaisedNice; }
    // "nice -20, memory locked", "normal priority".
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
