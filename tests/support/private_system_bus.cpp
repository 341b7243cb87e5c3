/*
 * Runs a D-Bus system bus of the test's own in a temporary directory, with polkitd and
 * rtkit-daemon on it when the options ask for them, and runs commands or functions as an
 * unprivileged user. The constructor checks what the machine offers; Start then makes the
 * directory, the log pipe with its draining thread, the bus and last the services, as each step
 * needs the one before. Processes that stay are kept in children_, and Stop ends them in reverse
 * order before it takes down the rest. On failure error_ holds the reason and the daemons' output.
 */
#include "tests/support/private_system_bus.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

extern char** environ;

namespace orvanex::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kDbusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kPolkitd = "/usr/lib/polkit-1/polkitd";
constexpr const char* kRtkitDaemon = "/usr/libexec/rtkit-daemon";
constexpr const char* kSetpriv = "/usr/bin/setpriv";
// Spawn binds the test's own rules folder over this one for polkitd alone, which hides the
// machine's rules in it. The folder has to exist, since a bind mount needs a target.
constexpr const char* kPolkitRulesDir = "/etc/polkit-1/rules.d";
// How long a daemon may take to come up on a loaded machine.
constexpr auto kStartTimeout = 20s;

// The system bus's stock policy (that of /usr/share/dbus-1/system.conf) on a
// socket of our own: no activation, no fork, no syslog, and the services'
// policy files, rtkit's and polkit's among them, included as the machine's
// bus includes them.
constexpr const char* kBusConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <auth>EXTERNAL</auth>
  <listen>unix:path=@SOCKET@</listen>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
    <deny send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"
          send_member="UpdateActivationEnvironment"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
  <includedir>/etc/dbus-1/system.d</includedir>
</busconfig>
)";

// Reads errno as it stands, so it must be called before any clean-up, such as closing a pipe, that
// could change it.
std::string Errno() {
    return std::strerror(errno);
}

// Takes the raw status from waitpid, not the number that Reap has already decoded.
std::string ExitText(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// Writes `text` to stderr and ends a forked child; only what is safe
// between fork and exec.
[[noreturn]] void ChildFail(const char* text) {
    // Saved first, because the writes below can change errno.
    const int error = errno;
    (void)!write(2, text, std::strlen(text));
    const char* reason = std::strerror(error);
    (void)!write(2, ": ", 2);
    (void)!write(2, reason, std::strlen(reason));
    (void)!write(2, "\n", 1);
    // Not exit: that would run the parent's exit handlers and flush its copied stdio buffers a
    // second time.
    _exit(127);
}

// The child's side of every process started here: killed with the thread
// that started it, output to `out`, nothing else inherited.
void ChildCommon(pid_t parent, int out, int keep = -1) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before the prctl call, no signal will come any more; the changed parent
    // id shows that case.
    if (getppid() != parent) _exit(127);
    const int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) < 0) ChildFail("/dev/null");
    // The pipes are opened with O_CLOEXEC, but a copy made by dup2 does not carry that flag, so
    // the output survives the exec.
    if (out >= 0 && (dup2(out, 1) < 0 || dup2(out, 2) < 0)) ChildFail("dup2");
    if (keep >= 0 && dup2(keep, 3) < 0) ChildFail("dup2");
    // Closes everything above the descriptors set up here: from 3 on, or from 4 on when `keep` has
    // been put at 3.
    close_range(keep >= 0 ? 4 : 3, ~0u, 0);
}

// The null-terminated pointer array that execve takes, together with the strings it points into.
// The pointers are taken once `values` is complete, as a later growth would move the strings. A
// copy of this object would still point into the first one.
struct CStrings {
    explicit CStrings(const std::vector<std::string>& strings) : values(strings) {
        for (std::string& s : values)
            pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
    char* const* get() { return pointers.data(); }
    std::vector<std::string> values;
    std::vector<char*> pointers;
};

// The test's environment with `changes` ("NAME=value") in place.
std::vector<std::string> Environment(const std::vector<std::string>& changes) {
    std::vector<std::string> result;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // Names are compared up to the equals sign, so a changed variable replaces the inherited
        // one instead of standing beside it.
        for (const std::string& c : changes)
            replaced |= c.substr(0, c.find('=')) == name;
        if (!replaced) result.push_back(entry);
    }
    result.insert(result.end(), changes.begin(), changes.end());
    return result;
}

// Reads `fd` until end of file or `deadline`; false when the deadline came.
bool ReadAll(int fd, std::string& text, Clock::time_point deadline,
             const std::function<bool(const std::string&)>& enough = nullptr) {
    char buffer[4096];
    for (;;) {
        // Asked before the deadline is looked at, so text that already suffices counts even when
        // time has just run out.
        if (enough && enough(text)) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) return false;
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, int(left.count()));
        if (r < 0 && errno == EINTR) continue;
        // A poll that times out gives false. An error other than EINTR ends the reading as an end
        // of file does, with true.
        if (r <= 0) return r < 0;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return true;
        text.append(buffer, std::size_t(n));
    }
}

// Waits for `pid` until `deadline`, then kills it; its status, 128 + signal
// when a signal ended it.
int Reap(pid_t pid, Clock::time_point deadline, bool& killed) {
    killed = false;
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return -1;
        // The child has not been reaped yet, so its pid cannot belong to another process. After
        // the kill the loop goes on until waitpid returns it, which leaves no zombie; `killed`
        // keeps the signal from being sent twice.
        if (Clock::now() >= deadline && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(5ms);
    }
    // A child killed at the deadline by SIGKILL, signal 9, thus gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

sd_bus* OpenBus(const std::string& address, std::string& why) {
    sd_bus* bus = nullptr;
    int r = sd_bus_new(&bus);
    if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
    // With an address set by hand, sd-bus must be told that a bus daemon is at the other end; it
    // then says Hello and gets a unique name, without which calls to the daemon are refused.
    if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
    // In microseconds: two seconds per call.
    if (r >= 0) r = sd_bus_set_method_call_timeout(bus, 2'000'000);
    if (r >= 0) r = sd_bus_start(bus);
    // The sd-bus functions return a negative errno value and do not rely on errno, hence the
    // strerror of -r. The first failure skips the remaining steps.
    if (r < 0) {
        why = "cannot connect to " + address + ": " + std::strerror(-r);
        sd_bus_unref(bus);
        return nullptr;
    }
    return bus;
}

} // namespace

// Returns an empty string when everything the options need is there, otherwise the reason why not.
std::string PrivateSystemBus::Unavailable(const PrivateSystemBusOptions& options) {
    if (geteuid() != 0)
        return "the private system bus needs root (polkitd and rtkit-daemon run as their own "
               "users)";
    struct Program {
        bool wanted;
        const char* path;
        const char* package;
    };
    for (const Program& p :
         {Program{true, kDbusDaemon, "dbus-daemon"}, Program{true, kSetpriv, "util-linux"},
          Program{options.polkit, kPolkitd, "polkitd"},
          Program{options.realtimeKit, kRtkitDaemon, "rtkit"}})
        if (p.wanted && access(p.path, X_OK) != 0)
            return std::string(p.path) + " is missing (package " + p.package + ")";
    if (options.realtimeKit && !getpwnam("rtkit")) return "there is no user rtkit (package rtkit)";
    if (options.polkit) {
        if (!getpwnam("polkitd")) return "there is no user polkitd (package polkitd)";
        // polkitd reads our rules in a mount namespace of its own.
        const pid_t child = fork();
        // Tried in a child, because unshare would move the calling test itself into another mount
        // namespace. The child's exit status carries the errno back.
        if (child == 0) {
            if (unshare(CLONE_NEWNS) != 0 ||
                mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                _exit(errno & 0xff);
            _exit(0);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child) return "cannot fork: " + Errno();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::string("no mount namespace for polkitd's own rules: ") +
                   std::strerror(WIFEXITED(status) ? WEXITSTATUS(status) : EINTR);
    }
    return "";
}

PrivateSystemBus::PrivateSystemBus(PrivateSystemBusOptions options) : options_(std::move(options)) {
    error_ = Unavailable(options_);
    if (!error_.empty()) return;
    if (!Start()) {
        // Put aside first, as error_ is composed anew below.
        const std::string why = error_.empty() ? "the private system bus did not start" : error_;
        Stop();
        // The log is read after Stop: by then the draining thread has been joined and has stored
        // what the daemons wrote.
        error_ = why + "\n--- the daemons said:\n" + Log();
    }
}

PrivateSystemBus::~PrivateSystemBus() {
    Stop();
}

std::string PrivateSystemBus::Log() const {
    std::lock_guard lock(logMutex_);
    return log_;
}

// Runs in its own thread and collects the daemons' output. This process keeps the log pipe's write
// end open for later children, so an end of file would not come when they exit; a byte in the stop
// pipe ends the loop instead.
void PrivateSystemBus::Drain() {
    char buffer[4096];
    for (;;) {
        pollfd p[2] = {{logRead_, POLLIN, 0}, {stopRead_, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The log comes before the stop signal: output still waiting in the pipe is read to the
        // last byte before the thread leaves.
        if (p[0].revents) {
            const ssize_t n = read(logRead_, buffer, sizeof buffer);
            if (n > 0) {
                std::lock_guard lock(logMutex_);
                log_.append(buffer, std::size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        if (p[1].revents) return;
    }
}

bool PrivateSystemBus::Start() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "orvanex-system-bus-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        error_ = "cannot make a directory for the bus: " + Errno();
        return false;
    }
    dir_ = pattern;
    // The unprivileged user connects to the socket; polkitd reads the rules.
    chmod(dir_.c_str(), 0755);
    const std::string socket = dir_ + "/system_bus_socket";
    std::string config = kBusConfig;
    // 8 is the length of the placeholder.
    config.replace(config.find("@SOCKET@"), 8, socket);
    std::ofstream(dir_ + "/system.conf") << config;
    const std::string user = UserDirectory();
    // The test runs as root, so the folder has to be handed over before the unprivileged user can
    // write to it.
    if (mkdir(user.c_str(), 0700) != 0 ||
        chown(user.c_str(), kUnprivilegedUid, kUnprivilegedGid) != 0) {
        error_ = "cannot make a folder for the unprivileged user: " + Errno();
        return false;
    }
    mkdir((dir_ + "/bin").c_str(), 0755);
    const std::string rules = dir_ + "/polkit-rules.d";
    // Made even when there are no rules, because polkitd's bind mount needs a source.
    mkdir(rules.c_str(), 0755);
    if (!options_.polkitRules.empty()) {
        std::ofstream(rules + "/50-test.rules") << options_.polkitRules;
        // The umask may have left the file unreadable for polkitd, which runs as its own user.
        chmod((rules + "/50-test.rules").c_str(), 0644);
    }

    int logPipe[2], stopPipe[2];
    if (pipe2(logPipe, O_CLOEXEC) != 0 || pipe2(stopPipe, O_CLOEXEC) != 0) {
        error_ = "no pipe: " + Errno();
        return false;
    }
    logRead_ = logPipe[0];
    logWrite_ = logPipe[1];
    stopRead_ = stopPipe[0];
    stopWrite_ = stopPipe[1];
    // Started before the first daemon, so that none of them blocks on a full log pipe.
    drainer_ = std::thread([this] { Drain(); });

    int addressPipe[2];
    if (pipe2(addressPipe, O_CLOEXEC) != 0) {
        error_ = "no pipe: " + Errno();
        return false;
    }
    // Spawn puts the pipe's write end at descriptor 3 of the child, the one named in
    // --print-address.
    const pid_t bus = Spawn({kDbusDaemon, "--config-file=" + dir_ + "/system.conf", "--nofork",
                             "--nopidfile", "--nosyslog", "--print-address=3"},
                            addressPipe[1], false);
    // With this copy left open, a daemon that dies early would cause no end of file, and the read
    // would last the full 20 s.
    close(addressPipe[1]);
    std::string printed;
    ReadAll(addressPipe[0], printed, Clock::now() + kStartTimeout,
            [](const std::string& text) { return text.find('\n') != std::string::npos; });
    close(addressPipe[0]);
    // The printed line serves as the sign that the bus is listening; the address itself is built
    // from the socket's path.
    if (bus < 0 || printed.find('\n') == std::string::npos) {
        error_ = "dbus-daemon printed no address";
        return false;
    }
    address_ = "unix:path=" + socket;

    // Nothing on this bus is started by activation, so polkitd has to be up before rtkit-daemon,
    // which asks it whether a request is allowed.
    if (options_.polkit) {
        const pid_t polkitd = Spawn({kPolkitd, "--no-debug"}, -1, true);
        if (polkitd < 0 || !WaitForName("org.freedesktop.PolicyKit1", polkitd, error_))
            return false;
    }
    if (options_.realtimeKit) {
        // No canary: its watchdog would demote threads when a loaded machine
        // delays it. Its limits stay the package's defaults.
        std::vector<std::string> argv = {kRtkitDaemon, "--stderr", "--no-canary"};
        argv.insert(argv.end(), options_.realtimeKitArguments.begin(),
                    options_.realtimeKitArguments.end());
        const pid_t rtkit = Spawn(argv, -1, false);
        if (rtkit < 0 || !WaitForName("org.freedesktop.RealtimeKit1", rtkit, error_)) return false;
    }
    return true;
}

pid_t PrivateSystemBus::Spawn(const std::vector<std::string>& argv, int addressFd, bool ownRules) {
    // Arguments, environment and path are built before the fork: the draining thread may hold the
    // allocator's lock at that moment, and the child would then wait for it for ever.
    CStrings args(argv);
    CStrings env(Environment({"DBUS_SYSTEM_BUS_ADDRESS=" + address_}));
    const std::string rules = dir_ + "/polkit-rules.d";
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        error_ = "cannot fork for " + argv[0] + ": " + Errno();
        return -1;
    }
    if (child == 0) {
        // rtkit-daemon sets RLIMIT_FSIZE to 0 for itself, so its output goes
        // to a pipe, never to a file.
        ChildCommon(parent, logWrite_, addressFd);
        if (ownRules) {
            if (unshare(CLONE_NEWNS) != 0) ChildFail("unshare");
            // The new namespace still shares mount events with the old one until its mounts are
            // made private, all the way down; otherwise the bind mount below could show up on the
            // whole machine.
            if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                ChildFail("mount --make-rprivate /");
            if (mount(rules.c_str(), kPolkitRulesDir, nullptr, MS_BIND, nullptr) != 0)
                ChildFail("mount --bind polkit rules");
        }
        execve(args.get()[0], args.get(), env.get());
        ChildFail(args.get()[0]);
    }
    children_.push_back(child);
    return child;
}

// Asks the bus every 20 ms whether the name has an owner, and gives up when the process expected
// to take it ends or after 20 s.
bool PrivateSystemBus::WaitForName(const std::string& name, pid_t owner, std::string& why) {
    sd_bus* bus = OpenBus(address_, why);
    if (!bus) return false;
    const auto deadline = Clock::now() + kStartTimeout;
    bool owned = false;
    while (!owned) {
        int status = 0;
        if (waitpid(owner, &status, WNOHANG) == owner) {
            // waitpid has just reaped the process, so its pid may be given to another one; left in
            // the list, Stop would send SIGKILL to it.
            std::erase(children_, owner);
            why = "the process for " + name + " ended (" + ExitText(status) + ")";
            break;
        }
        if (Clock::now() >= deadline) {
            why = name + " did not appear on the bus";
            break;
        }
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // sd-bus reads a D-Bus boolean into an int, not into a bool.
        int has = 0;
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", &error, &reply, "s",
                               name.c_str()) >= 0 &&
            sd_bus_message_read(reply, "b", &has) >= 0)
            owned = has != 0;
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        if (!owned) std::this_thread::sleep_for(20ms);
    }
    sd_bus_close_unref(bus);
    return owned;
}

// Lets a process of its own own the name, so that callers find an owner that never answers. It
// returns once the name is held; the process then stays until Stop.
bool PrivateSystemBus::HoldName(const std::string& name, std::string& why) {
    if (!Started()) {
        why = "the bus is not running";
        return false;
    }
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        why = "no pipe: " + Errno();
        return false;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        why = "cannot fork: " + Errno();
        return false;
    }
    if (child == 0) {
        close(ready[0]);
        ChildCommon(parent, logWrite_, ready[1]);
        std::string ignored;
        // The connection is opened after the fork, because sd-bus does not let a child use one it
        // inherited.
        sd_bus* bus = OpenBus(address_, ignored);
        // When the child ends here, its end of the pipe closes and the parent reads an end of file
        // with no text, which it reports as failure.
        if (!bus || sd_bus_request_name(bus, name.c_str(), 0) < 0) _exit(1);
        (void)!write(3, "1", 1);
        // Owns the name and never reads what is sent to it.
        for (;;)
            pause();
    }
    close(ready[1]);
    // Listed even if it turns out not to get the name, so that Stop reaps it in either case.
    children_.push_back(child);
    std::string got;
    ReadAll(ready[0], got, Clock::now() + kStartTimeout,
            [](const std::string& t) { return !t.empty(); });
    close(ready[0]);
    if (got.empty()) why = "the process did not get " + name;
    return !got.empty();
}

std::string PrivateSystemBus::CopyForUser(const std::string& path, std::string& why) const {
    namespace fs = std::filesystem;
    // The file name alone is kept, so two programs of the same name from different folders
    // overwrite each other.
    const fs::path copy = fs::path(dir_) / "bin" / fs::path(path).filename();
    std::error_code error;
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing, error);
    if (!error)
        fs::permissions(copy,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec,
                        error);
    if (error) {
        why = "cannot copy " + path + " for the user: " + error.message();
        return "";
    }
    return copy.string();
}

PrivateSystemBus::Outcome
PrivateSystemBus::RunAsUser(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                            const std::vector<std::string>& environment,
                            const std::vector<std::string>& privileges) const {
    Outcome outcome;
    std::vector<std::string> command = {kSetpriv, "--reuid=" + std::to_string(kUnprivilegedUid),
                                        "--regid=" + std::to_string(kUnprivilegedGid),
                                        "--clear-groups"};
    // These are further options for setpriv, so they have to stand before the -- that separates
    // them from the command.
    command.insert(command.end(), privileges.begin(), privileges.end());
    command.push_back("--");
    command.insert(command.end(), argv.begin(), argv.end());
    std::vector<std::string> changes = {"DBUS_SYSTEM_BUS_ADDRESS=" + address_};
    changes.insert(changes.end(), environment.begin(), environment.end());
    CStrings args(command);
    CStrings env(Environment(changes));
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        outcome.output = "no pipe: " + Errno();
        return outcome;
    }
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        outcome.output = "cannot fork: " + Errno();
        close(out[0]);
        close(out[1]);
        return outcome;
    }
    if (child == 0) {
        ChildCommon(parent, out[1]);
        execve(args.get()[0], args.get(), env.get());
        ChildFail(args.get()[0]);
    }
    close(out[1]);
    const auto deadline = Clock::now() + timeout;
    // Reads until the last holder of the output closes it. A process that the command leaves
    // behind with the output open makes this last until the deadline.
    ReadAll(out[0], outcome.output, deadline);
    close(out[0]);
    // The same deadline as for reading, so both together stay within `timeout` instead of twice
    // that.
    outcome.status = Reap(child, deadline, outcome.timedOut);
    return outcome;
}

// May be called twice, as happens after a failed start: the list, the thread, the descriptors and
// the directory are each left in a state that the second call skips.
void PrivateSystemBus::Stop() {
    // The services first, the bus last; SIGKILL, for nothing of theirs is kept.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        kill(*it, SIGKILL);
        int status = 0;
        // Each process is waited for before the next is killed, so the services are gone before
        // the bus is.
        while (waitpid(*it, &status, 0) < 0 && errno == EINTR) {
        }
    }
    children_.clear();
    if (drainer_.joinable()) {
        (void)!write(stopWrite_, "x", 1);
        // Joined before the pipes are closed, because the thread polls them.
        drainer_.join();
    }
    for (int* fd : {&logRead_, &logWrite_, &stopRead_, &stopWrite_})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        dir_.clear();
    }
}

SystemBusAddressScope::SystemBusAddressScope(const std::string& address) {
    if (const char* now = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) previous_ = now;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
}

SystemBusAddressScope::~SystemBusAddressScope() {
    // A variable that was not set is removed again instead of being left behind empty.
    if (previous_)
        setenv("DBUS_SYSTEM_BUS_ADDRESS", previous_->c_str(), 1);
    else
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// Runs `body` in a forked child without an exec and returns the text it gives through a pipe.
// Failures come back as text too, starting with "child: ", so a caller compares a single string.
std::string InChild(const std::function<std::string()>& body, bool asUser,
                    std::chrono::milliseconds timeout) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return "child: no pipe";
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        close(out[0]);
        close(out[1]);
        return "child: no fork";
    }
    if (child == 0) {
        close(out[0]);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);
        auto fail = [&](const std::string& what) {
            const std::string text = "child: " + what + ": " + Errno();
            (void)!write(out[1], text.data(), text.size());
            _exit(1);
        };
        if (asUser) {
            // With a hard limit of 0 the child cannot take a real-time priority by itself and has
            // to ask for it.
            const rlimit none{0, 0};
            if (setrlimit(RLIMIT_RTPRIO, &none) != 0) fail("setrlimit");
            // Groups and group ids go before the user id: once that is given up, the process may
            // no longer change them. Setting the real, effective and saved ids together leaves
            // none to return to.
            if (setgroups(0, nullptr) != 0) fail("setgroups");
            if (setresgid(kUnprivilegedGid, kUnprivilegedGid, kUnprivilegedGid) != 0)
                fail("setresgid");
            if (setresuid(kUnprivilegedUid, kUnprivilegedUid, kUnprivilegedUid) != 0)
                fail("setresuid");
            // Changing the ids made /proc/PID root's; an exec would undo that.
            if (prctl(PR_SET_DUMPABLE, 1) != 0) fail("PR_SET_DUMPABLE");
        }
        const std::string text = body();
        (void)!write(out[1], text.data(), text.size());
        // Leaves without running the test program's exit handlers, which belong to the parent.
        _exit(0);
    }
    close(out[1]);
    const auto deadline = Clock::now() + timeout;
    std::string text;
    // Read before reaping: a text larger than the pipe's buffer would otherwise keep the child
    // writing while the parent waits for its end.
    const bool ended = ReadAll(out[0], text, deadline);
    close(out[0]);
    bool killed = false;
    const int status = Reap(child, deadline, killed);
    if (!ended || killed)
        return "child: no answer within " + std::to_string(timeout.count()) + " ms";
    // The child's own exits use 0 and 1, so 128 and above means a signal: 139 is reported as
    // signal 11.
    if (status >= 128)
        return "child: ended by signal " + std::to_string(status - 128) + " after \"" + text + "\"";
    return text;
}

} // namespace orvanex::testing
