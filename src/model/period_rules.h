#pragma once
// The rules of the measurement period, shared by the period dialog, the
// parameters dialog, the configuration file's corrections and the command
// line. The points check (a warning only) is ScheduleIsCut of
// model/current_program.h: it warns exactly when the schedule is cut.

#include <string>

namespace orvanex {

// A period typed in milliseconds (ParseNumber syntax). Accepted when it is
// at least MinimumPeriod (0.1 ms) as the record's 6-byte real holds it; then
// `seconds` := value / 1000 in that form. Refused: `seconds` untouched.
bool ParsePeriodMs(const std::string& text, double& seconds);
// Whether a stored period is one ParsePeriodMs could have produced
// (PeriodInRange of the record).
bool PeriodIsValid(double seconds);
// The period dialog's text: one decimal below 10 ms, none from 10 ms on
// ("5.0", "10").
std::string PeriodMsForPeriodDialog(double seconds);

} // namespace orvanex
