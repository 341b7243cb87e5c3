#pragma once
// The journal of a run (files/journal.h) as the run writes it: the header
// when the run begins, then the points on a thread of its own, which follows
// the count the run publishes exactly as the plotting thread does. The
// sampling thread never writes, never waits and is never woken by it.
//
// The owner keeps the journal for as long as the measurement is not safe,
// and calls Discard() once it is (saved, or knowingly thrown away). While
// it is held, its lock tells every other program that it belongs to a
// living one; destroying the object closes it and leaves the file.

#include "files/journal.h"
#include "model/record.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace orvanex {

// At least this often the writer makes what it wrote durable.
constexpr auto JournalSyncInterval = std::chrono::milliseconds(500);
// How often it looks for new points.
constexpr auto JournalPoll = std::chrono::milliseconds(5);

// What a run publishes: points[0 .. count-1] are final, where count is
// `state & countMask`; `doneBit` is set once no more will come.
struct PublishedPoints {
    const MeasuredPoint* points = nullptr;
    const std::atomic<std::uint32_t>* state = nullptr;
    std::uint32_t countMask = 0;
    std::uint32_t doneBit = 0;
};

class RunJournal {
public:
    // Journals go to `directory` (created when missing); an empty one keeps
    // no journal at all.
    explicit RunJournal(std::string directory = JournalDirectory());
    ~RunJournal();
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    // A new journal for a run, with its header on the disk; the journal held
    // before is discarded. False when it could not be made: Problem() says
    // why and no journal is held.
    bool Open(const JournalHeader& header);
    // Takes over a journal found at start-up whose measurement was loaded:
    // it is held as if this program had written it.
    void Adopt(std::string path, JournalLock lock);

    // The writer thread, until the published state has its done bit; then
    // the rest is written and made durable.
    void StartWriting(PublishedPoints published);
    // Waits for the writer thread to end (after the done bit was set).
    void StopWriting();

    // The measurement is safe: the file goes.
    void Discard();

    bool Held() const { return lock_.Descriptor() >= 0; }
    const std::string& Path() const { return path_; }
    const std::string& Directory() const { return directory_; }
    // The first failure to create or write the journal; empty when none.
    std::string Problem() const;
    // Points written so far (any thread).
    std::uint32_t PointsWritten() const { return written_.load(std::memory_order_acquire); }
    // Points known to be on the disk (any thread).
    std::uint32_t PointsSynced() const { return synced_.load(std::memory_order_acquire); }

private:
    void WriterLoop(PublishedPoints published);
    // `kept`: points already on the disk when it failed.
    void Fail(const std::string& what, int error, std::uint32_t kept = 0);

    std::string directory_;
    std::string path_;
    JournalLock lock_;
    std::thread writer_;
    std::uint32_t sequence_ = 0;
    std::atomic<std::uint32_t> written_{0};
    std::atomic<std::uint32_t> synced_{0};
    mutable std::mutex problemMutex_;
    std::string problem_;
};

} // namespace orvanex
