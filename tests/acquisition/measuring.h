#pragma once
// Measuring through the driver operations the way a run does: ranges, the
// cell closed and activated, then per point the corrected DAC output and the
// mean of back-to-back conversions until the run clock reaches the point's
// time, corrected into a potential.

#include "acquisition/calibration.h"
#include "driver/driver.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace orvanex::testing {

struct Step {
    enum Kind { Drive, Open, Close } kind = Drive;
    double current = 0;  // A
    double duration = 0; // s
};

struct PointResult {
    double time = 0;      // scheduled time of the point
    double potential = 0; // corrected mean
    double current = 0;   // programmed
    int conversions = 0;
    std::vector<double> at; // run time of each conversion, when kept
};

struct Event {
    double time; // run time at which the point's current was set
    double current;
    Step::Kind kind;
};

struct Measurement {
    std::vector<PointResult> points;
    std::vector<Event> events; // one per point
};

struct MeasureOptions {
    double period = 0.01;
    double currentMagnitude = 500e-9; // of the current axis
    double potentialMagnitude = 0.5;  // of the potential axis
    std::uint8_t electrodes = 3;
    std::uint8_t input = 2;
    bool keepTimes = true;
};

inline Measurement Measure(Driver& d, const CalibrationTable& cal, const std::vector<Step>& program,
                           const MeasureOptions& o = {}) {
    Measurement m;
    // The schedule: each step gives Round(duration / period) points on one grid.
    struct Planned {
        double time, current;
        Step::Kind kind;
    };
    std::vector<Planned> plan;
    int k = 0;
    for (const Step& s : program) {
        long count = std::lround(s.duration / o.period);
        for (long i = 0; i < count; ++i, ++k)
            plan.push_back({k * o.period, s.kind == Step::Drive ? s.current : 0.0, s.kind});
    }
    std::uint8_t timer = d.TimerAllocate();
    double span = plan.empty() ? 0 : plan.back().time;
    d.TimerSetSpan(timer, span);
    d.KvelSelectRangeFor(o.currentMagnitude / 2);
    d.AdcSelectInput(o.input, o.potentialMagnitude);
    d.AdcPrepare();
    d.DacSelectRange(2.0);
    d.DacOutput(0.0);
    d.KvelReset();
    d.KvelModeClose();
    d.TimerDelay(2.0);
    d.KvelActivate();
    d.TimerDelay(2.0);
    auto apply = [&](Step::Kind kind) {
        if (kind == Step::Drive)
            d.KvelModeProgram(), d.KvelSetElectrodes(o.electrodes);
        else if (kind == Step::Close)
            d.KvelModeClose(), d.KvelSetElectrodes(o.electrodes);
        else
            d.KvelModeOpen();
    };
    if (!plan.empty()) apply(plan.front().kind);
    d.TimerSetSpan(timer, span);
    d.TimerClear(timer);
    d.TimerStart(timer);
    Step::Kind kind = plan.empty() ? Step::Drive : plan.front().kind;
    for (const Planned& p : plan) {
        double now = d.TimerElapsed(timer);
        if (p.kind != kind) apply(kind = p.kind);
        d.DacOutput(CorrectOutput(cal, p.current / d.KvelRangeFactor(), d.KvelCurrentRange()));
        m.events.push_back({now, p.current, p.kind});
        PointResult r;
        r.time = p.time;
        r.current = p.current;
        std::int64_t sum = 0;
        do {
            d.AdcStartConversion();
            sum += d.AdcReadRaw();
            ++r.conversions;
            if (o.keepTimes) r.at.push_back(d.TimerElapsed(timer));
        } while (d.TimerElapsed(timer) < p.time);
        r.potential = CorrectPotential(cal, d.AdcRawToValue(double(sum) / r.conversions),
                                       d.AdcCurrentRange());
        m.points.push_back(std::move(r));
    }
    d.DacOutput(0.0);
    d.KvelReset();
    return m;
}

} // namespace orvanex::testing
