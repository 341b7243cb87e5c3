/*
 * Copies the points of a run to a file while the run is still measuring. Open prepares a locked
 * file with its header, StartWriting starts a thread that appends newly published points and syncs
 * them at intervals, and StopWriting waits for that thread. The thread ends only at the done bit,
 * so whoever starts it must see to it that the bit gets set. Other threads follow its progress
 * through two atomic counters and a message under a mutex.
 */
#include "acquisition/run_journal.h"

#include "files/file_io.h"
#include "model/utf8.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace orvanex {

namespace {

// Makes a new name in `directory` last through a power cut.
void SyncDirectory(const std::string& directory) {
    // Syncing a file does not cover its name, which is data of the directory. A failure here is
    // ignored: the journal is usable, only its name may not outlast a power cut.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

RunJournal::RunJournal(std::string directory) : directory_(std::move(directory)) {}

// Destroying a std::thread that is still joinable would end the program.
RunJournal::~RunJournal() {
    StopWriting();
}

std::string RunJournal::Problem() const {
    std::lock_guard lock(problemMutex_);
    return problem_;
}

// Called by the owner and by the writer thread, hence the mutex. The first problem stays, as later
// ones tend to follow from it.
void RunJournal::Fail(const std::string& what, int error, std::uint32_t kept) {
    std::lock_guard lock(problemMutex_);
    if (!problem_.empty()) return;
    problem_ = "The journal of this run " + what;
    if (!path_.empty()) problem_ += " (\"" + TextForMessage(path_) + "\")";
    problem_ += ": " + SystemReason(error) + ".";
    if (kept > 0)
        problem_ += " It keeps the first " + std::to_string(kept) +
                    " points; until the measurement is saved, the others are only in memory.";
    else
        problem_ += " Until the measurement is saved, its points are only in memory.";
}

bool RunJournal::Open(const JournalHeader& header) {
    // The writer uses the descriptor and `sequence_`, so it must have ended before Discard closes
    // the file and the counters start again.
    StopWriting();
    Discard();
    {
        std::lock_guard lock(problemMutex_);
        problem_.clear();
    }
    sequence_ = 0;
    written_.store(0, std::memory_order_relaxed);
    synced_.store(0, std::memory_order_relaxed);
    if (directory_.empty()) {
        std::lock_guard lock(problemMutex_);
        problem_ = "The journal of this run could not be kept: neither XDG_STATE_HOME nor HOME "
                   "names a directory for it. Until the measurement is saved, its points are "
                   "only in memory.";
        return false;
    }
    std::error_code ignored;
    std::filesystem::create_directories(directory_, ignored);

    // Written under a hidden name and given its own once the header is on
    // the disk, so no journal is ever seen without its header.
    const std::string temporary =
        directory_ + "/" + UnfinishedJournalFileName(header.StartTime, ::getpid());
    const int fd =
        ::open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        Fail("could not be created in \"" + TextForMessage(directory_) + "\"", errno);
        return false;
    }
    // `lock` moves to lock_ only when everything has succeeded, so Held() stays false after a
    // failure.
    JournalLock lock(fd);
    const std::vector<std::uint8_t> bytes = EncodeJournalHeader(header);
    int error = 0;
    // Locked before the file gets its final name, so other programs never find it there without an
    // owner. The lock belongs to the open file and is not affected by link and unlink.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) error = errno;
    if (!error) error = WriteAllBytes(fd, bytes.data(), bytes.size());
    if (!error && ::fdatasync(fd) != 0) error = errno;
    std::string path;
    // A name already taken leads to the next serial. At serial 101, after 102 names, EEXIST is
    // accepted as the error.
    for (int serial = 0; !error; ++serial) {
        path = directory_ + "/" + JournalFileName(header.StartTime, ::getpid(), serial);
        // link() never replaces a journal of the same name.
        if (::link(temporary.c_str(), path.c_str()) == 0) break;
        if (errno != EEXIST || serial > 100) error = errno;
    }
    ::unlink(temporary.c_str());
    if (error) {
        Fail("could not be created in \"" + TextForMessage(directory_) + "\"", error);
        return false;
    }
    SyncDirectory(directory_);
    path_ = path;
    lock_ = std::move(lock);
    return true;
}

void RunJournal::Adopt(std::string path, JournalLock lock) {
    StopWriting();
    Discard();
    path_ = std::move(path);
    lock_ = std::move(lock);
}

// Does nothing when no journal is held, so it may follow a failed Open. The struct is copied, but
// the points and the state it refers to must outlive the thread.
void RunJournal::StartWriting(PublishedPoints published) {
    StopWriting();
    if (!Held() || !published.points || !published.state) return;
    writer_ = std::thread([this, published] { WriterLoop(published); });
}

void RunJournal::StopWriting() {
    if (writer_.joinable()) writer_.join();
}

// Does not wait for the writer, which must have ended. Without a lock the path is only forgotten
// and no file is deleted.
void RunJournal::Discard() {
    if (!Held()) {
        path_.clear();
        return;
    }
    ::unlink(path_.c_str());
    // Released after the unlink, so no other program can find the file by name and unlocked.
    lock_.Reset();
    path_.clear();
}

void RunJournal::WriterLoop(PublishedPoints published) {
    const int fd = lock_.Descriptor();
    std::vector<std::uint8_t> buffer;
    buffer.reserve(JournalBlockSize(JournalBlockCapacity) * 64);
    std::uint32_t written = 0, synced = 0;
    bool failed = false;
    auto lastSync = std::chrono::steady_clock::now();
    for (;;) {
        // A single load yields both count and done bit: when done is seen, the count beside it is
        // final, and this pass can write the rest.
        const std::uint32_t state = published.state->load(std::memory_order_acquire);
        const std::uint32_t count = state & published.countMask;
        const bool done = (state & published.doneBit) != 0;
        if (!failed && count > written) {
            buffer.clear();
            for (std::uint32_t first = written; first < count;) {
                // A backlog is cut into blocks: were the capacity 64, 100 new points would give
                // blocks of 64 and 36.
                const std::uint32_t n =
                    std::min<std::uint32_t>(count - first, std::uint32_t(JournalBlockCapacity));
                AppendJournalBlock(buffer, sequence_++, first, published.points + first, n);
                first += n;
            }
            // Remembered so that a partly written batch can be cut off again.
            const off_t end = ::lseek(fd, 0, SEEK_CUR);
            if (const int error = WriteAllBytes(fd, buffer.data(), buffer.size()); error != 0) {
                // The run goes on; the owner tells the user. What a short
                // write left of these blocks goes, so the file holds exactly
                // the points counted as written.
                if (end >= 0 && ::ftruncate(fd, end) == 0) ::lseek(fd, end, SEEK_SET);
                Fail("could not be written", error, written);
                failed = true;
            } else {
                written = count;
                written_.store(written, std::memory_order_release);
            }
        }
        const auto now = std::chrono::steady_clock::now();
        // At a poll of 5 ms and an interval of 500 ms, up to about 100 polls share one sync. The
        // done bit forces a last one whatever the time.
        if (!failed && written > synced && (done || now - lastSync >= JournalSyncInterval)) {
            if (::fdatasync(fd) != 0) {
                // Reports `synced`, not `written`: with 900 points written and 600 synced, only
                // 600 are sure to be on the disk.
                Fail("could not be made durable", errno, synced);
                failed = true;
            } else {
                synced = written;
                synced_.store(synced, std::memory_order_release);
            }
            lastSync = now;
        }
        // After a failure the loop still polls up to here, without writing.
        if (done) return;
        std::this_thread::sleep_for(JournalPoll);
    }
}

} // namespace orvanex
