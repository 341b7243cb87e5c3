#pragma once
// A D-Bus system bus of the test's own, with polkitd and the real-time
// service (rtkit-daemon) on it, as a desktop has them: the tests raise
// threads of root and of an unprivileged user through it without touching
// the machine's bus. It needs root, and Debian's dbus-daemon, polkitd and
// rtkit. Everything it starts is killed when it goes, and dies with the bus
// if the test process is killed.
//
//   PrivateSystemBus bus;                  // stock polkit rules
//   ASSERT_TRUE(bus.Started()) << bus.Error();
//   SystemBusAddressScope scope(bus.Address());
//   bus.RunAsUser({"orvanex", "run", ...}, 30s);

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace orvanex::testing {

struct PrivateSystemBusOptions {
    bool polkit = true;
    bool realtimeKit = true;
    // A polkit rules file (JavaScript) that polkitd reads in place of the
    // machine's /etc/polkit-1/rules.d; empty: only the packages' rules.
    std::string polkitRules;
    // Added to rtkit-daemon's command line (after --no-canary).
    std::vector<std::string> realtimeKitArguments;
};

// The unprivileged user the tests run as.
inline constexpr uid_t kUnprivilegedUid = 65534;
inline constexpr gid_t kUnprivilegedGid = 65534;

class PrivateSystemBus {
public:
    // Empty when the bus can be started here, else why not ("needs root",
    // "/usr/libexec/rtkit-daemon is missing (package rtkit)").
    static std::string Unavailable(const PrivateSystemBusOptions& options = {});

    explicit PrivateSystemBus(PrivateSystemBusOptions options = {});
    ~PrivateSystemBus();
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    // True when the bus and the daemons asked for are up.
    bool Started() const { return error_.empty(); }
    // Why not, with the daemons' output.
    const std::string& Error() const { return error_; }
    // The value for DBUS_SYSTEM_BUS_ADDRESS.
    const std::string& Address() const { return address_; }
    // What the daemons wrote so far.
    std::string Log() const;

    // Starts a process that owns `name` on the bus and never answers a call
    // (a service that hangs); it ends with the bus. False with `why`.
    bool HoldName(const std::string& name, std::string& why);

    struct Outcome {
        int status = -1; // exit status, 128 + signal when killed
        bool timedOut = false;
        std::string output; // stdout and stderr
    };
    // Runs `argv` (argv[0] a path or a name in PATH) as the unprivileged user,
    // uid and gid 65534 without supplementary groups (setpriv), with
    // DBUS_SYSTEM_BUS_ADDRESS at this bus and `environment` ("NAME=value")
    // added to the test's own; killed after `timeout`. The test's HOME and
    // XDG folders are root's: give the user UserDirectory() in `environment`.
    // `privileges`: more setpriv options (such as "--ambient-caps=+sys_nice").
    Outcome RunAsUser(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                      const std::vector<std::string>& environment = {},
                      const std::vector<std::string>& privileges = {}) const;

    // A folder the unprivileged user owns, removed with the bus.
    std::string UserDirectory() const { return dir_ + "/user"; }
    // A copy of the file at `path` where the user can run it (the build
    // folder may lie below one only root enters); empty with `why`.
    std::string CopyForUser(const std::string& path, std::string& why) const;

private:
    bool Start();
    pid_t Spawn(const std::vector<std::string>& argv, int addressFd, bool ownRules);
    bool WaitForName(const std::string& name, pid_t owner, std::string& why);
    void Stop();
    void Drain();

    PrivateSystemBusOptions options_;
    std::string dir_;
    std::string address_;
    std::string error_;
    std::vector<pid_t> children_;
    int logRead_ = -1, logWrite_ = -1, stopRead_ = -1, stopWrite_ = -1;
    mutable std::mutex logMutex_;
    std::string log_;
    std::thread drainer_;
};

// Sets DBUS_SYSTEM_BUS_ADDRESS for its scope and puts back what was there.
class SystemBusAddressScope {
public:
    explicit SystemBusAddressScope(const std::string& address);
    ~SystemBusAddressScope();
    SystemBusAddressScope(const SystemBusAddressScope&) = delete;
    SystemBusAddressScope& operator=(const SystemBusAddressScope&) = delete;

private:
    std::optional<std::string> previous_;
};

// Runs `body` in a forked child and returns what it returned, or a text
// starting "child:" when the child did not get that far. With `asUser` the
// child first becomes uid/gid 65534 without supplementary groups and without
// real-time priority of its own (RLIMIT_RTPRIO 0), and is made dumpable again,
// as a program the user starts is: a service reading /proc/PID then sees the
// user's process, not root's.
std::string InChild(const std::function<std::string()>& body, bool asUser,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace orvanex::testing
