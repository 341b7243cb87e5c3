#pragma once
// The scheduling of the calling thread as tests read it, and a child process
// without the rights to raise it: what a user who is not granted real-time
// or raised priority gets, even where the tests run as root.

#include <cerrno>
#include <functional>
#include <linux/capability.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvanex::testing {

// "policy 2 nice 0" for the calling thread.
inline std::string ThreadScheduling() {
    // Without the flag that keeps threads it starts from inheriting it.
    const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
    return "policy " + std::to_string(policy) + " nice " + std::to_string(nice);
}

// Runs `body` in a forked child that has given up CAP_SYS_NICE and
// CAP_IPC_LOCK, with no room to lower its nice value, no real-time priority
// (unless `rtprio` says) and 64 kB of lockable memory; returns what `body` returned, or a text
// starting "child:" when the child did not get that far.
// `rtprio` is the real-time limit left, as a system's limits may grant one.
inline std::string WithoutSchedulingRights(const std::function<std::string()>& body,
                                           rlim_t rtprio = 0) {
    int pipe_[2];
    if (pipe(pipe_) != 0) return "child: no pipe";
    const pid_t child = fork();
    if (child < 0) return "child: no fork";
    if (child == 0) {
        close(pipe_[0]);
        auto fail = [&](const char* what) {
            const std::string text = std::string("child: ") + what;
            (void)!write(pipe_[1], text.data(), text.size());
            _exit(1);
        };
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3]{};
        if (syscall(SYS_capget, &header, caps) != 0) fail("capget");
        for (int cap : {CAP_SYS_NICE, CAP_IPC_LOCK}) {
            caps[cap / 32].effective &= ~(1u << (cap % 32));
            caps[cap / 32].permitted &= ~(1u << (cap % 32));
        }
        if (syscall(SYS_capset, &header, caps) != 0) fail("capset");
        // Nor the desktop's real-time service of the machine it runs on.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvanex-test-bus", 1);
        const rlimit none{0, 0}, memory{64 * 1024, 64 * 1024}, realtime{rtprio, rtprio};
        if (setrlimit(RLIMIT_NICE, &none) != 0 || setrlimit(RLIMIT_RTPRIO, &realtime) != 0 ||
            setrlimit(RLIMIT_MEMLOCK, &memory) != 0)
            fail("setrlimit");
        const std::string text = body();
        (void)!write(pipe_[1], text.data(), text.size());
        _exit(0);
    }
    close(pipe_[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buffer, std::size_t(n));
    }
    close(pipe_[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return "child: ended by a signal";
    return text;
}

} // namespace orvanex::testing
