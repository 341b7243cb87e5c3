/*
 * Forks a child whose standard output is a pipe and reads that pipe until the expected lines have
 * come. The constructor does all of this and reports failure through state alone: the port stays 0
 * and Started() returns false, so a test must ask it before using an address. The destructor kills
 * the child and reaps it.
 */
#pragma once
// The emulated SCPI unit (simulator/scpi_emulator.cpp) as a child process
// of a test: started with the given options, its TCP port and pseudo-
// terminal read from what it prints, killed at the end. Header only; the
// test names the program with ORVANEX_SCPI_EMULATOR.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace orvanex::testing {

class ScpiEmulatorProcess {
public:
    explicit ScpiEmulatorProcess(const std::vector<std::string>& options) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<char*> argv;
            std::string program = ORVANEX_SCPI_EMULATOR;
            argv.push_back(program.data());
            // execv wants writable char pointers, so the options are copied; argv only points into
            // the copy, which must live until the call.
            std::vector<std::string> copy = options;
            for (std::string& o : copy)
                argv.push_back(o.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // "tcp PORT" and, with --pty, "pty PATH": within 10 s.
        std::string text;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const bool pty = [&] {
            for (const std::string& o : options)
                if (o == "--pty") return true;
            return false;
        }();
        while (std::chrono::steady_clock::now() < until) {
            const std::size_t lines = std::size_t(std::count(text.begin(), text.end(), '\n'));
            // The loop also ends early when the child closes its output, for example by exiting
            // with 127 because the program could not be run.
            if (lines >= (pty ? 2u : 1u)) break;
            pollfd p{out[0], POLLIN, 0};
            // Waits at most 100 ms at a time, so that the deadline is checked again even while the
            // child prints nothing.
            if (::poll(&p, 1, 100) <= 0) continue;
            char chunk[256];
            const ssize_t n = ::read(out[0], chunk, sizeof chunk);
            if (n <= 0) break;
            text.append(chunk, std::size_t(n));
        }
        ::close(out[0]);
        if (std::sscanf(text.c_str(), "tcp %d", &port_) != 1) port_ = 0;
        // Skips the four characters of "pty " and takes the rest of the line: "pty /dev/pts/3"
        // gives "/dev/pts/3".
        if (const std::size_t at = text.find("pty "); at != std::string::npos)
            pty_ = text.substr(at + 4, text.find('\n', at) - at - 4);
    }
    ~ScpiEmulatorProcess() {
        // The test matters: kill with a pid of -1 would signal every process the user may reach.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ScpiEmulatorProcess(const ScpiEmulatorProcess&) = delete;
    ScpiEmulatorProcess& operator=(const ScpiEmulatorProcess&) = delete;

    bool Started() const { return port_ > 0; }
    int Port() const { return port_; }
    const std::string& Pty() const { return pty_; }
    std::string TcpAddress(const std::string& options = {}) const {
        return "scpi+tcp://127.0.0.1:" + std::to_string(port_) +
               (options.empty() ? "" : "?" + options);
    }
    std::string SerialAddress(const std::string& options = {}) const {
        return "scpi+serial://" + pty_ + (options.empty() ? "" : "?" + options);
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string pty_;
};

} // namespace orvanex::testing
