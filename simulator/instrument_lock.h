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
    // does, empty when the module is free.
    std::string Owner();
    // Claims under `name` (no effect when another process holds it), or
    // releases with the empty name.
    void SetOwner(const std::string& name);
    bool HeldHere() const { return fd_ >= 0; }
    // Whether any process holds it.
    bool Held();

private:
    std::string path_;
    std::string directory_;
    int fd_ = -1;
    std::string name_;
};

// Where the locks live unless configured: $XDG_RUNTIME_DIR/orvanex-instrument,
// else /tmp/orvanex-instrument-<uid>.
std::string DefaultLockDirectory();

} // namespace orvanex::sim
