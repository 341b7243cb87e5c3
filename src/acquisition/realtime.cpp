#include "acquisition/realtime.h"

#include <cerrno>
#include <cstring>
#include <linux/capability.h>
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
constexpr std::uint64_t FlagResetOnFork = 0x01;
constexpr int RaisedNice = -20;

int SetAttr(const SchedAttr& attr) {
    return int(syscall(SYS_sched_setattr, 0, &attr, 0u));
}

bool GetAttr(SchedAttr& attr) {
    attr = SchedAttr{};
    return syscall(SYS_sched_getattr, 0, &attr, unsigned(sizeof attr), 0u) == 0;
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
    }
    if (memoryLocked) text += ", memory locked";
    return text;
}

SamplingPriority RaiseSamplingPriority() {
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

    // Threads started from here on (the plotter, a driver's own) are not
    // raised with it.
    SchedAttr nice;
    nice.policy = PolicyOther;
    nice.flags = FlagResetOnFork;
    nice.nice = RaisedNice;
    if (SetAttr(nice) == 0) {
        got.scheduling = SamplingScheduling::RaisedNice;
        got.nice = RaisedNice;
        got.changed = true;
    } else {
        got.refused = Reason("nice " + std::to_string(RaisedNice), errno);
    }
    got.memoryLocked = LockMemory(got.memoryRefused);
    return got;
}

void RestoreSamplingPriority(const SamplingPriority& got) {
    if (got.memoryLocked) munlockall();
    if (!got.changed) return;
    SchedAttr back;
    back.policy = got.previousPolicy;
    back.flags = got.previousFlags;
    back.nice = got.previousNice;
    back.priority = got.previousPriority;
    if (SetAttr(back) != 0) {
        // A policy the thread had may need a right it lost: normal at least.
        SchedAttr normal;
        SetAttr(normal);
    }
}

std::string NormalPriorityNotice(const SamplingPriority& got) {
    if (got.scheduling != SamplingScheduling::Normal) return {};
    return "The measurement ran at normal priority, as the system did not grant the raised "
           "scheduling that keeps its sampling on time (" +
           got.refused +
           "). While other programs keep every processor busy, points may be measured late "
           "and with fewer conversions.";
}

} // namespace orvanex
