// Linked into every test program: journals and other state of the program
// go to a directory of this process, never to the user's home, and no test
// sees the journals another one left.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

struct StateHome {
    std::string dir;
    StateHome() {
        std::string base = std::filesystem::temp_directory_path().string();
        std::string pattern = base + "/orvanex-state-XXXXXX";
        if (::mkdtemp(pattern.data())) {
            dir = pattern;
            ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
        }
        owner = ::getpid();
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
