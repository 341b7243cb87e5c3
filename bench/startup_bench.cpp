// Time from starting the program to the first completed paint of its main
// window: each iteration starts the executable (offscreen platform, an empty
// working directory) and stops the clock when the program reports its first
// paint on stdout. Reported as the median of the repetitions, in ms.
// QT_QPA_PLATFORM=xcb with a DISPLAY measures against a real X server.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// One start; the seconds until "first-paint" arrived, or a negative value.
double StartOnce(const std::string& dir) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* exe = ORVANEX_EXECUTABLE;
    char* argv[] = {const_cast<char*>(exe), nullptr};
    if (chdir(dir.c_str()) != 0) return -1;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawn(&pid, exe, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return -1;
    }
    std::string seen;
    char buf[256];
    double seconds = -1;
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) {
        seen.append(buf, std::size_t(n));
        if (seen.find("first-paint") != std::string::npos) {
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return seconds;
}

void BM_StartToFirstPaint(benchmark::State& state) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0); // another platform may be asked for
    setenv("ORVANEX_EXIT_AFTER_FIRST_PAINT", "1", 1);
    std::string dir = (std::filesystem::temp_directory_path() / "orvanex-startup-bench").string();
    std::filesystem::create_directories(dir);
    for (auto _ : state) {
        double s = StartOnce(dir);
        if (s < 0) {
            state.SkipWithError("the program did not report its first paint");
            return;
        }
        state.SetIterationTime(s);
    }
}

} // namespace

BENCHMARK(BM_StartToFirstPaint)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(21)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
