#pragma once
// Asks the real-time service to raise a thread of this process and says what
// the kernel then reports for that thread, as one line a test compares:
//   "granted 5: policy RR reset-on-fork priority 5, RLIMIT_RTTIME 100000/200000"
//   "refused: the real-time service refused: ...; policy OTHER priority 0"

#include "acquisition/realtime_kit.h"

#include <chrono>
#include <functional>
#include <future>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace orvanex::testing {

inline constexpr std::chrono::milliseconds kServiceTimeout{5000};

inline std::string DescribeRealtime(pid_t tid) {
    const int policy = sched_getscheduler(tid);
    sched_param param{};
    sched_getparam(tid, &param);
    const int base = policy & ~SCHED_RESET_ON_FORK;
    std::string text = "policy ";
    text += base == SCHED_RR      ? "RR"
            : base == SCHED_FIFO  ? "FIFO"
            : base == SCHED_OTHER ? "OTHER"
                                  : std::to_string(base);
    if (policy & SCHED_RESET_ON_FORK) text += " reset-on-fork";
    return text + " priority " + std::to_string(param.sched_priority);
}

inline std::string DescribeRttime() {
    rlimit limit{};
    getrlimit(RLIMIT_RTTIME, &limit);
    auto value = [](rlim_t v) {
        return v == RLIM_INFINITY ? std::string("unlimited") : std::to_string(v);
    };
    return "RLIMIT_RTTIME " + value(limit.rlim_cur) + "/" + value(limit.rlim_max);
}

// Runs `ask` with the id of a thread started for it, which waits meanwhile;
// the thread is ended before this returns.
inline std::string WithThread(const std::function<std::string(pid_t)>& ask) {
    std::promise<pid_t> started;
    std::promise<void> release;
    std::thread thread([&] {
        started.set_value(gettid());
        release.get_future().wait();
    });
    const std::string text = ask(started.get_future().get());
    release.set_value();
    thread.join();
    return text;
}

inline std::string AskForRealtime(int priority) {
    return WithThread([priority](pid_t tid) {
        std::string why;
        const int granted = RealtimeKitMakeRealtime(tid, priority, why, kServiceTimeout);
        if (granted == 0) return "refused: " + why + "; " + DescribeRealtime(tid);
        return "granted " + std::to_string(granted) + ": " + DescribeRealtime(tid) + ", " +
               DescribeRttime();
    });
}

inline std::string AskForNice(int nice) {
    return WithThread([nice](pid_t tid) {
        std::string why;
        const bool granted = RealtimeKitMakeHighPriority(tid, nice, why, kServiceTimeout);
        errno = 0;
        const std::string now = "nice " + std::to_string(getpriority(PRIO_PROCESS, id_t(tid)));
        return granted ? "granted: " + now : "refused: " + why + "; " + now;
    });
}

} // namespace orvanex::testing
