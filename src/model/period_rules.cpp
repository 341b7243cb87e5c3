#include "model/period_rules.h"

#include "model/record.h"
#include "model/units.h"

#include <cmath>

namespace orvanex {

bool PeriodIsValid(double seconds) {
    // Below about 2.9e-39 s the file's 6-byte real holds 0, and a period of 0
    // read back would schedule nothing and divide by zero in the points check.
    return std::isfinite(seconds) && seconds > 0 && EncodeReal6(seconds)[0] != 0;
}

bool ParsePeriodMs(const std::string& text, double& seconds) {
    double ms = 0;
    if (!ParseNumber(text, ms) || !(ms > 0)) return false;
    const double s = ms / 1000;
    if (!PeriodIsValid(s)) return false;
    seconds = s;
    return true;
}

std::string PeriodMsForPeriodDialog(double seconds) {
    // Compared on the stored seconds, so exactly 10 ms shows without decimals.
    return FormatFixed(seconds * 1000, seconds < 0.01 ? 1 : 0);
}

bool TooManyPoints(double timeAxisMax, double period) {
    return timeAxisMax / period > MaxPoints;
}

} // namespace orvanex
