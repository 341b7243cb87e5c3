#pragma once
// A driver that passes every call on to another one, and holds a run's
// sampling thread before the output of a point until the test lets that
// point through. A test then looks at the window at given points of the run,
// however slowly the machine lets its threads go, instead of guessing how far
// a run gets in a given time.

#include "tests/support/forwarding_driver.h"

#include <climits>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace orvanex::testing {

class GatedDriver final : public ForwardingDriver {
public:
    // The thread that constructs it is the window's; only other threads wait.
    // `measured` tells how many points the run has published.
    GatedDriver(Driver& inner, std::function<int()> measured)
        : ForwardingDriver(inner), measured_(std::move(measured)),
          owner_(std::this_thread::get_id()) {}

    // An output while `points` points or more are published waits.
    void Allow(int points) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            allowed_ = points;
        }
        changed_.notify_all();
    }
    // Nothing waits any more.
    void Open() { Allow(INT_MAX); }
    // Whether the sampling thread waits at the gate now.
    bool Waiting() {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_;
    }

    void DacOutput(double v) override {
        if (std::this_thread::get_id() != owner_) {
            std::unique_lock<std::mutex> lock(mutex_);
            // Only this thread publishes points: the count holds while it waits.
            const int measured = measured_();
            waiting_ = measured >= allowed_;
            changed_.wait(lock, [&] { return measured < allowed_; });
            waiting_ = false;
        }
        inner_.DacOutput(v);
    }

private:
    const std::function<int()> measured_;
    const std::thread::id owner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int allowed_ = INT_MAX;
    bool waiting_ = false;
};

} // namespace orvanex::testing
