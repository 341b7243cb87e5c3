#pragma once
// The desktop's real-time service on the D-Bus system bus, which raises a
// thread of a user who may not raise it himself. It grants SCHED_RR only to
// a process whose RLIMIT_RTTIME hard limit is at most its RTTimeUSecMax, at a
// priority up to its MaxRealtimePriority, and asks polkit whether the user
// may have it. Each call opens its own connection, bounded by `timeout` from
// the connection to the answer, and closes it before it returns.
// The bus is $DBUS_SYSTEM_BUS_ADDRESS, else the machine's system bus.

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

namespace orvanex {

struct RealtimeKitLimits {
    int maxRealtimePriority = 0;
    int minNiceLevel = 0;
    long long rttimeUsecMax = 0;
};

// Reads the service's limits. nullopt with `why` set ("no system bus: ...",
// "the real-time service is not running", its D-Bus error name and message)
// when they cannot be read.
std::optional<RealtimeKitLimits> QueryRealtimeKit(std::string& why,
                                                  std::chrono::milliseconds timeout);

// Asks the service to put thread `tid` of this process under SCHED_RR at
// `priority` (clamped to its maximum). First sets this process's
// RLIMIT_RTTIME as the service requires: hard = RTTimeUSecMax, soft = half of
// it (so SIGXCPU comes before the kernel's SIGKILL); a limit already lower is
// kept. The limit counts the CPU time a real-time thread runs without
// blocking, so such a thread must sleep now and then.
// Returns the priority granted, or 0 with `why` naming what refused it.
int RealtimeKitMakeRealtime(pid_t tid, int priority, std::string& why,
                            std::chrono::milliseconds timeout);

// Asks for nice `nice` (clamped to MinNiceLevel) for thread `tid`; true when
// granted, else false with `why`.
bool RealtimeKitMakeHighPriority(pid_t tid, int nice, std::string& why,
                                 std::chrono::milliseconds timeout);

} // namespace orvanex
