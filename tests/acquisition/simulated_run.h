#pragma once
// The program's measurement run (MeasurementRun) on a simulated instrument,
// with what each point's sampling window saw on the run clock. For checking
// the simulated cells through the same code that measures them for the user.

#include "acquisition/calibration.h"
#include "acquisition/device_access.h"
#include "acquisition/measurement_run.h"
#include "model/record.h"
#include "model/units.h"
#include "simulator/simulated_instrument.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace orvanex::testing {

// Ownership locks of this process only: test cases run in parallel processes
// and must not see each other's claims.
inline std::string PrivateLockDir(const std::string& name) {
    return ::testing::TempDir() + "/" + name + "-" + std::to_string(getpid());
}

// The document a run starts from: the defaults with these fields set.
struct RunSettings {
    std::string program;  // in the unit of the current axis
    double period = 0.01; // s
    std::string currentMin = "-500", currentMax = "500 nA";
    std::string potentialMin = "-500", potentialMax = "500 mV";
    std::uint8_t electrodes = 3;
};

// One point as measured. On the virtual clock only the conversions advance
// time within a window, each by the conversion time, so the window's
// conversions lie evenly from the moment its current was set to its close.
struct RunPoint {
    double time = 0;      // scheduled
    double current = 0;   // programmed
    double potential = 0; // the corrected mean of the window
    double setAt = 0;     // run time at which its current was set
    double closedAt = 0;  // run time of the reading that closed the window
    std::uint64_t conversions = 0;

    // Run time of conversion j (from 0).
    double ConversionAt(std::uint64_t j) const {
        return setAt + double(j + 1) * (closedAt - setAt) / double(conversions);
    }
    // The mean of the conversion times.
    double MeanTime() const { return (ConversionAt(0) + closedAt) / 2; }
};

namespace detail {
using QuietHost = HeadlessRunHost;
struct Messages final : MessageService {
    std::vector<int> shown;
    void ShowMessage(int number) override { shown.push_back(number); }
};
} // namespace detail

// Runs the program of `settings` on `d` (any driver, the simulator's as a
// rule) as the Run command does: Begin,
// PrepareRun, AcquirePoints, CloseDevices, Finish (Measure() is the middle
// three). `beforeClose`, when given, sees the instrument after the last point
// while the cell is still driven.
inline std::vector<RunPoint> MeasureByRun(Driver& d, const RunSettings& settings,
                                          const CalibrationTable& calibration = {},
                                          const std::function<void()>& beforeClose = {}) {
    Document doc;
    ResetToDefaults(doc);
    doc.Current.ProgramText.Set(settings.program);
    doc.Current.Period = settings.period;
    doc.Config.Electrodes = settings.electrodes;
    if (!ParseCurrentAxis(settings.currentMin, settings.currentMax, doc.CurrentAxis) ||
        !ParsePotentialAxis(settings.potentialMin, settings.potentialMax, doc.PotentialAxis))
        ADD_FAILURE() << "axis texts that do not parse";

    detail::Messages messages;
    DeviceLink devices(d, messages);
    detail::QuietHost host;
    MeasurementRun run(doc, devices, calibration, host);
    run.SetLiveDrawPeriod(std::numeric_limits<double>::infinity());
    run.RecordTimings(true);
    if (!run.Begin()) {
        ADD_FAILURE() << "the run did not start, message " << messages.shown.at(0);
        return {};
    }
    run.PrepareRun();
    run.AcquirePoints();
    if (beforeClose) beforeClose();
    devices.CloseDevices();
    run.Finish();

    std::vector<RunPoint> points;
    const std::vector<PointTiming>& timings = run.Timings();
    for (std::size_t k = 0; k < doc.Data.size(); ++k) {
        const MeasuredPoint& p = doc.Data[k];
        points.push_back({p.Time, p.Current, p.Potential, k ? timings[k - 1].closedAt : 0.0,
                          timings[k].closedAt, timings[k].conversions});
    }
    return points;
}

} // namespace orvanex::testing
