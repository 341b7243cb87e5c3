/*
 * Raises a thread's priority for a process that lacks the right, by asking a D-Bus service. A
 * request opens a connection, reads the limits it needs as properties, clamps the wish to them and
 * then makes the method call. For real time, the process's own CPU limit is lowered between the
 * reading and the asking. The first step that fails puts its reason in `why` and ends the request
 * with a null, zero or false result.
 */
#include "acquisition/realtime_kit.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <systemd/sd-bus.h>

namespace orvanex {
namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kPath = "/org/freedesktop/RealtimeKit1";
constexpr const char* kInterface = "org.freedesktop.RealtimeKit1";
// What sd_bus_open_system connects to without the variable.
constexpr const char* kDefaultAddress = "unix:path=/run/dbus/system_bus_socket";

using Clock = std::chrono::steady_clock;

// Gives back one reference only: a call that sd-bus still has queued stays alive through the bus's
// own reference.
struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// As sd-bus reads it: a program with file capabilities ignores the variable.
std::string BusAddress() {
    // The result goes into error messages only; which bus is really used is decided by
    // sd_bus_open_system.
    const char* address = secure_getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return address && *address ? address : kDefaultAddress;
}

// sd-bus returns failures as negated errno values, so -2 is looked up as 2. Calls that set errno
// itself do not go through here.
std::string Errno(int negative) {
    return std::strerror(-negative);
}

// Runs inside sd_bus_process, in the loop of Connection::Call. sd-bus drops its reference after
// the callback, so one is taken here and passed on to Call through `answer`. Error replies and
// sd-bus's own timeouts arrive the same way.
int OnReply(sd_bus_message* reply, void* answer, sd_bus_error*) {
    *static_cast<sd_bus_message**>(answer) = sd_bus_message_ref(reply);
    return 0;
}

// A connection to the system bus for one request, with one deadline for all
// that is said on it. Calls are sent asynchronously and the bus is driven here
// up to the deadline, so neither a bus that never finishes the handshake nor a
// service that takes its name and never answers can hold the caller.
class Connection {
public:
    // The clock starts here, before Open, so time lost in connecting is taken from the later
    // calls.
    explicit Connection(std::chrono::milliseconds timeout)
        : timeout_(timeout), deadline_(Clock::now() + timeout) {}
    ~Connection() {
        // Not flushed: whatever is still unsent is not waited for.
        if (bus_) sd_bus_close_unref(bus_);
    }
    // A copy would close and release the same bus twice.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Open(std::string& why) {
        // Success does not yet mean that the bus has answered: the handshake goes on in
        // sd_bus_process, so a silent bus is noticed only in Call.
        const int r = sd_bus_open_system(&bus_);
        if (r < 0) {
            bus_ = nullptr;
            why = "no system bus: " + BusAddress() + ": " + Errno(r);
            return false;
        }
        return true;
    }

    Message NewCall(const char* interface, const char* member, std::string& why) {
        sd_bus_message* call = nullptr;
        const int r =
            sd_bus_message_new_method_call(bus_, &call, kService, kPath, interface, member);
        if (r < 0) why = std::string("cannot make the call ") + member + ": " + Errno(r);
        return Message(r < 0 ? nullptr : call);
    }

    // The answer to `call`, or null with `why` when there was an error, the
    // deadline passed or the connection broke.
    Message Call(const Message& call, std::string& why) {
        // OnReply writes to this local through its address, so the callback must be gone before
        // the function returns.
        sd_bus_message* answer = nullptr;
        sd_bus_slot* slot = nullptr;
        int r = sd_bus_call_async(bus_, &slot, call.get(), OnReply, &answer, RemainingUsec());
        if (r < 0) {
            why = "cannot send to the system bus at " + BusAddress() + ": " + Errno(r);
            return nullptr;
        }
        // One sd_bus_process call does one piece of work. A positive result means there may be
        // more, so it is called again at once; at zero the deadline is checked and then the thread
        // waits for traffic. An answer that has just come in wins over a deadline that has just
        // passed.
        while (!answer) {
            r = sd_bus_process(bus_, nullptr);
            if (r < 0) {
                why = "the system bus at " + BusAddress() + " broke the connection: " + Errno(r);
                break;
            }
            if (answer || r > 0) continue;
            if (Clock::now() >= deadline_) {
                why = Silence();
                break;
            }
            // A signal may interrupt the wait. That is no failure: the next pass works out the
            // remaining time afresh, so interruptions do not lengthen the total.
            r = sd_bus_wait(bus_, RemainingUsec());
            if (r < 0 && r != -EINTR) {
                why = "cannot wait for the system bus: " + Errno(r);
                break;
            }
        }
        // Dropping the slot cancels a callback still pending. Without it, a reply arriving after a
        // timeout would be written through the address of the dead `answer`.
        sd_bus_slot_unref(slot);
        // Takes over the reference made in OnReply; null when the loop was left without an answer.
        Message reply(answer);
        // A refusal is a reply message too. It is turned into null here, so callers have one test
        // for every kind of failure.
        if (reply && sd_bus_message_is_method_error(reply.get(), nullptr)) {
            why = Refusal(sd_bus_message_get_error(reply.get()));
            reply.reset();
        }
        return reply;
    }

private:
    // With a timeout of 200 ms and 150 ms spent, this gives 50000. Past the deadline the count is
    // negative and would become an enormous wait as an unsigned number; the floor of 1 prevents
    // that.
    std::uint64_t RemainingUsec() const {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - Clock::now());
        // Zero would mean the bus's own default of 25 s.
        return std::uint64_t(std::max<std::chrono::microseconds::rep>(left.count(), 1));
    }

    std::string Silence() const {
        const std::string within = " within " + std::to_string(timeout_.count()) + " ms";
        // The bus is ready only once its handshake is complete, which tells a mute bus from a mute
        // service.
        if (sd_bus_is_ready(bus_) <= 0)
            return "the system bus at " + BusAddress() + " did not answer" + within;
        return "the real-time service did not answer" + within;
    }

    // The D-Bus error name must stay in the general text: ExplainDenial recognises a denial by
    // searching for it.
    std::string Refusal(const sd_bus_error* error) const {
        const std::string name = error && error->name ? error->name : "";
        const std::string message = error && error->message ? error->message : "";
        if (name == SD_BUS_ERROR_SERVICE_UNKNOWN || name == SD_BUS_ERROR_NAME_HAS_NO_OWNER)
            return std::string("the real-time service is not running (nothing owns ") + kService +
                   " on the system bus at " + BusAddress() + ")";
        // sd-bus's own answer when its timer runs out before ours.
        if (name == SD_BUS_ERROR_TIMEOUT || name == SD_BUS_ERROR_NO_REPLY) return Silence();
        return "the real-time service refused: " + name + (message.empty() ? "" : ": " + message);
    }

    std::chrono::milliseconds timeout_;
    Clock::time_point deadline_;
    sd_bus* bus_ = nullptr;
};

// `type` must be the D-Bus code for exactly T ("i" for int32_t, "x" for int64_t).
// sd_bus_message_read is variadic and writes through the pointer, so the compiler cannot catch a
// mismatch, and a wrong width would corrupt memory.
template <typename T>
bool ReadProperty(Connection& bus, const char* name, const char* type, T& value, std::string& why) {
    Message call = bus.NewCall("org.freedesktop.DBus.Properties", "Get", why);
    if (!call) return false;
    int r = sd_bus_message_append(call.get(), "ss", kInterface, name);
    if (r < 0) {
        why = std::string("cannot ask for ") + name + ": " + Errno(r);
        return false;
    }
    Message reply = bus.Call(call, why);
    if (!reply) return false;
    r = sd_bus_message_read(reply.get(), "v", type, &value);
    if (r < 0) {
        why = std::string("the real-time service's ") + name + " is not of type " + type + ": " +
              Errno(r);
        return false;
    }
    return true;
}

std::optional<RealtimeKitLimits> ReadLimits(Connection& bus, std::string& why) {
    RealtimeKitLimits limits;
    // These have the exact widths of the D-Bus types; the fields of `limits` are plain int and
    // long long and are filled by conversion.
    std::int32_t maxPriority = 0, minNice = 0;
    std::int64_t rttime = 0;
    if (!ReadProperty(bus, "MaxRealtimePriority", "i", maxPriority, why) ||
        !ReadProperty(bus, "MinNiceLevel", "i", minNice, why) ||
        !ReadProperty(bus, "RTTimeUSecMax", "x", rttime, why))
        return std::nullopt;
    limits.maxRealtimePriority = maxPriority;
    limits.minNiceLevel = minNice;
    limits.rttimeUsecMax = rttime;
    return limits;
}

// The service grants real time only to a process whose hard limit is at most
// its maximum. The soft limit at half of it sends SIGXCPU long before the
// hard one kills the process.
bool LimitRealtimeCpu(long long usecMax, std::string& why) {
    if (usecMax <= 0) {
        why = "the real-time service asks for a real-time CPU limit of " + std::to_string(usecMax) +
              " µs";
        return false;
    }
    rlimit now{};
    if (getrlimit(RLIMIT_RTTIME, &now) != 0) {
        why = std::string("cannot read RLIMIT_RTTIME: ") + std::strerror(errno);
        return false;
    }
    // For a maximum of 200000 µs and no earlier limit, hard becomes 200000 and soft 100000.
    // RLIM_INFINITY is the largest rlim_t, so std::min treats it properly. A soft limit of 50000
    // already in force stays, and a maximum of 1 gives a soft limit of 1 instead of 0.
    const rlim_t hard = rlim_t(usecMax);
    rlimit wanted{};
    wanted.rlim_max = std::min(now.rlim_max, hard);
    wanted.rlim_cur = std::min({now.rlim_cur, std::max<rlim_t>(hard / 2, 1), wanted.rlim_max});
    if (wanted.rlim_cur == now.rlim_cur && wanted.rlim_max == now.rlim_max) return true;
    if (setrlimit(RLIMIT_RTTIME, &wanted) != 0) {
        why = std::string("cannot set RLIMIT_RTTIME: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// What a refused user can do about it, after the service's own words.
void ExplainDenial(std::string& why, const char* action) {
    if (why.find(SD_BUS_ERROR_ACCESS_DENIED) == std::string::npos) return;
    why += std::string(" (polkit allows ") + action +
           " to a user of a local desktop session; anyone else needs a polkit rule for it)";
}

// The id is sent as an unsigned 64-bit number, in which a negative one would turn into a huge
// thread id.
bool ValidThread(pid_t tid, std::string& why) {
    if (tid > 0) return true;
    why = "no thread to raise (thread id " + std::to_string(tid) + ")";
    return false;
}

} // namespace

std::optional<RealtimeKitLimits> QueryRealtimeKit(std::string& why,
                                                  std::chrono::milliseconds timeout) {
    // Text left from an earlier request must not look like the reason for this one.
    why.clear();
    Connection bus(timeout);
    if (!bus.Open(why)) return std::nullopt;
    return ReadLimits(bus, why);
}

int RealtimeKitMakeRealtime(pid_t tid, int priority, std::string& why,
                            std::chrono::milliseconds timeout) {
    why.clear();
    if (!ValidThread(tid, why)) return 0;
    if (priority < 1) {
        why = "no real-time priority asked (priority " + std::to_string(priority) + ")";
        return 0;
    }
    Connection bus(timeout);
    if (!bus.Open(why)) return 0;
    const std::optional<RealtimeKitLimits> limits = ReadLimits(bus, why);
    if (!limits) return 0;
    // Together with the check on `priority`, this keeps `granted` at 1 or more, so a result of 0
    // can only mean failure.
    if (limits->maxRealtimePriority < 1) {
        why = "the real-time service grants no real-time priority (its maximum is " +
              std::to_string(limits->maxRealtimePriority) + ")";
        return 0;
    }
    // Asking for 50 where the maximum is 20 gives 20. This value is also what the caller gets
    // back, as the reply is checked for success only.
    const int granted = std::min(priority, limits->maxRealtimePriority);
    // Must come before the call, which the service would otherwise refuse. An unprivileged process
    // cannot raise a hard limit again, so this waits until the service has shown that it answers
    // and grants real time.
    if (!LimitRealtimeCpu(limits->rttimeUsecMax, why)) return 0;
    Message call = bus.NewCall(kInterface, "MakeThreadRealtime", why);
    if (!call) return 0;
    // The casts match "tu", an unsigned 64-bit and an unsigned 32-bit value; variadic arguments
    // are not converted to fit.
    if (const int r =
            sd_bus_message_append(call.get(), "tu", std::uint64_t(tid), std::uint32_t(granted));
        r < 0) {
        why = "cannot ask for real time: " + Errno(r);
        return 0;
    }
    if (!bus.Call(call, why)) {
        ExplainDenial(why, "org.freedesktop.RealtimeKit1.acquire-real-time");
        return 0;
    }
    return granted;
}

// Leaves RLIMIT_RTTIME alone, since that limit counts only threads under a real-time policy.
bool RealtimeKitMakeHighPriority(pid_t tid, int nice, std::string& why,
                                 std::chrono::milliseconds timeout) {
    why.clear();
    if (!ValidThread(tid, why)) return false;
    Connection bus(timeout);
    if (!bus.Open(why)) return false;
    std::int32_t minNice = 0;
    if (!ReadProperty(bus, "MinNiceLevel", "i", minNice, why)) return false;
    Message call = bus.NewCall(kInterface, "MakeThreadHighPriority", why);
    if (!call) return false;
    // A lower nice value is a stronger priority, so the clamp is a maximum: -20 asked with a
    // minimum of -15 gives -15.
    const std::int32_t granted = std::max<std::int32_t>(nice, minNice);
    if (const int r = sd_bus_message_append(call.get(), "ti", std::uint64_t(tid), granted); r < 0) {
        why = "cannot ask for a raised priority: " + Errno(r);
        return false;
    }
    if (!bus.Call(call, why)) {
        ExplainDenial(why, "org.freedesktop.RealtimeKit1.acquire-high-priority");
        return false;
    }
    return true;
}

} // namespace orvanex
