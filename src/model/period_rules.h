#pragma once
// The rules of the measurement period, shared by the period dialog, the
// parameters dialog and the command line.

#include <string>

namespace orvanex {

// A period typed in milliseconds (ParseNumber syntax). Accepted when above 0
// and not so small that the file's 6-byte real would store it as 0; then
// `seconds` := value / 1000. Refused: `seconds` untouched.
bool ParsePeriodMs(const std::string& text, double& seconds);
// Whether a stored period is one ParsePeriodMs could have produced.
bool PeriodIsValid(double seconds);
// The period dialog's text: one decimal below 10 ms, none from 10 ms on
// ("5.0", "10").
std::string PeriodMsForPeriodDialog(double seconds);
// The points check (a warning only): the time axis maximum divided by the
// period exceeds MaxPoints.
bool TooManyPoints(double timeAxisMax, double period);

} // namespace orvanex
