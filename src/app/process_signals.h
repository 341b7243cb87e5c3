#pragma once
// Signals that would end the process in the middle of a write.

namespace orvanex {

// A write to a closed pipe or beyond the file-size limit (ulimit -f) then
// fails with EPIPE or EFBIG, which the writers report like any other write
// error, instead of ending the process with the measurement unsaved and a
// temporary file left behind. For the whole process: the program starts no
// other programs that could inherit the setting.
void IgnoreWriteSignals();

} // namespace orvanex
