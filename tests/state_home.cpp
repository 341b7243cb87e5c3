// Linked into every test program: journals, the window's placement, the
// instrument's locks and any other state of the program go to a directory of
// this process, never to the user's home, and no test sees what another one
// left. ctest runs each test case as a process of its own. Set before main,
// so that every program a test starts inherits it.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct StateHome {
    std::string dir;
    StateHome() {
        owner = ::getpid();
        std::string base = std::filesystem::temp_directory_path().string();
        std::string pattern = base + "/orvanex-state-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::fprintf(stderr, "cannot make a state directory in %s\n", base.c_str());
            std::abort();
        }
        dir = pattern;
        for (const char* name : {"state", "config", "data", "cache", "home"})
            ::mkdir((dir + "/" + name).c_str(), 0700);
        ::mkdir((dir + "/runtime").c_str(), 0700);
        ::setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (dir + "/runtime").c_str(), 1);
        // What reads ~ without asking XDG reads an empty home.
        ::setenv("HOME", (dir + "/home").c_str(), 1);
        // No test reaches the machine's system bus (the real-time service is
        // asked there): one that wants a bus starts its own.
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir + "/no-system-bus").c_str(), 1);
        // Nor a source-measure unit of the developer's own: the tests that
        // want a unit start the emulated one and name it.
        ::unsetenv("ORVANEX_INSTRUMENT");
        ::unsetenv("ORVANEX_SCPI_DIALECTS");
        // A window of a test never reaches the developer's desktop; a test
        // that drives a real X server says so.
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    }
    ~StateHome() {
        // A forked child leaves the directory to its parent.
        if (dir.empty() || ::getpid() != owner) return;
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    pid_t owner = 0;
};

const StateHome stateHome;

} // namespace
