/*
 * Keeps write failures as error returns by ignoring SIGPIPE and SIGXFSZ across the process.
 */
#include "app/process_signals.h"

#include <csignal>

namespace orvanex {

void IgnoreWriteSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

} // namespace orvanex
