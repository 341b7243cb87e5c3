#include "model/period_rules.h"

#include "model/record.h"
#include "model/units.h"

namespace orvanex {

bool PeriodIsValid(double seconds) {
    // Shorter than the dialogs can show, and the file's 6-byte real would hold
    // the shortest ones as 0 (a period that schedules nothing).
    return PeriodInRange(seconds);
}

bool ParsePeriodMs(const std::string& text, double& seconds) {
    double ms = 0;
    if (!ParseNumber(text, ms) || !(ms > 0)) return false;
    // As the record stores it, so a saved period reads back the same.
    const double s = RoundToReal6(ms / 1000);
    if (!PeriodIsValid(s)) return false;
    seconds = s;
    return true;
}

std::string PeriodMsForPeriodDialog(double seconds) {
    // Compared on the stored seconds, so exactly 10 ms shows without decimals
    // (its Real6 lies a little above 0.01).
    return FormatFixed(seconds * 1000, RoundToReal6(seconds) < RoundToReal6(0.01) ? 1 : 0);
}

} // namespace orvanex
