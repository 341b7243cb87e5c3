/*
 * Makes failing writes return errors instead of ending the process, and counts stop signals for a
 * running measurement to poll. The handler and the static readers share two atomics of this file,
 * which each new StopSignals object resets; a second live object would therefore disturb the
 * first.
 */
#include "cli/process_signals.h"

#include <atomic>

namespace orvanex {

void IgnoreWriteSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

namespace {

std::atomic<int> stopSignals{0};
std::atomic<int> firstStopSignal{0};
// A signal handler may touch only lock-free atomics: a lock held by the interrupted thread would
// never be released.
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnStopSignal(int signal) {
    int none = 0;
    // Succeeds just while the value is 0. After SIGINT and then SIGTERM, First() still gives
    // SIGINT and Count() gives 2.
    firstStopSignal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
    stopSignals.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

StopSignals::StopSignals() {
    // Reset before the handlers are installed, so a signal arriving during the installation is not
    // wiped out.
    stopSignals.store(0);
    firstStopSignal.store(0);
    // The flags stay 0, without SA_RESTART, so a blocking call can return early with EINTR when a
    // stop signal arrives.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t k = 0; k < std::size(Numbers); ++k)
        sigaction(Numbers[k], &action, &old_[k]);
}

StopSignals::~StopSignals() {
    for (std::size_t k = 0; k < std::size(Numbers); ++k)
        sigaction(Numbers[k], &old_[k], nullptr);
}

int StopSignals::Count() {
    return stopSignals.load(std::memory_order_relaxed);
}

int StopSignals::First() {
    return firstStopSignal.load(std::memory_order_relaxed);
}

} // namespace orvanex
