#pragma once
// Signals that would end the process in the middle of a write, and the stop
// signals of the command-line measurements.

#include <csignal>
#include <iterator>

namespace orvanex {

// A write to a closed pipe or beyond the file-size limit (ulimit -f) then
// fails with EPIPE or EFBIG, which the writers report like any other write
// error, instead of ending the process with the measurement unsaved and a
// temporary file left behind. For the whole process: the program starts no
// other programs that could inherit the setting.
void IgnoreWriteSignals();

// While an object lives, Ctrl-C, SIGTERM and SIGHUP (a closed terminal) no
// longer end the process: they are counted, for a run or a calibration to
// stop after the step in hand, leave the instrument at rest and say so. The
// previous handlers return when it is destroyed. One at a time.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The stop signals received since construction, and the first of them
    // (0 before any). Safe from any thread.
    static int Count();
    static int First();

private:
    static constexpr int Numbers[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction old_[std::size(Numbers)]{};
};

} // namespace orvanex
