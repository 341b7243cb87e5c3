#pragma once
// Ownership of one module of the simulated instrument, shared by every
// process of the user on this machine: an exclusive flock on a file named
// after the module. The kernel drops the lock when the holder exits or
// crashes; the file holds the holder's name for the others to read.

#include <string>

namespace orvanex::sim {

class InstrumentLock {
public:
    InstrumentLock(std::string directory, std::string module);
    ~InstrumentLock();
    InstrumentLock(const InstrumentLock&) = delete;
    InstrumentLock& operator=(const InstrumentLock&) = delete;

    // The holder's name: ours when we hold it, the other process's when it
    // does, empty when the module is free. A lock that cannot be taken at
    // all reads as held, by a text saying why: without a working lock two
    // programs would drive the instrument at once.
    std::string Owner();
    // Claims under `name` (no effect when another process holds it or the
    // lock cannot be taken: HeldHere stays false), or releases with the
    // empty name.
    void SetOwner(const std::string& name);
    bool HeldHere() const { return fd_ >= 0; }
    // Whether any process holds it.
    bool Held();

private:
    // The lock file, created when missing, or -1 with the reason in `problem`.
    int OpenFile(std::string& problem);

    std::string path_;
    std::string directory_;
    int fd_ = -1;
    std::string name_;
};

// Where the locks live unless configured: $XDG_RUNTIME_DIR/orvanex-instrument,
// else /tmp/orvanex-instrument-<uid>.
std::string DefaultLockDirectory();

// Why `directory` cannot hold the locks (it is no directory, or one without
// write permission), or empty when it can or does not exist yet (it is made
// at the first claim).
std::string LockDirectoryProblem(const std::string& directory);

} // namespace orvanex::sim
