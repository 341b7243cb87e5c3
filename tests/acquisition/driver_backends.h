#pragma once
// The ways the program reaches an instrument, for suites that hold every one
// of them to the same checks: the simulator in process, the simulator's
// driver library through the C ABI, and the recording driver.

#include "acquisition/driver_library.h"
#include "simulator/simulated_instrument.h"
#include "simulator/simulator_config.h"
#include "tests/support/recording_driver.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvanex::testing {

// One instrument under test.
class Instrument {
public:
    virtual ~Instrument() = default;
    virtual Driver& driver() = 0;
    // What a meter across the cell shows now.
    virtual double CellPotential() = 0;
};

struct Backend {
    std::string name;
    // Whether it holds any cell of the configuration or only a resistor.
    bool simulatesCells = true;
    std::function<std::unique_ptr<Instrument>(const sim::SimulatorConfig&)> open;
};

inline std::ostream& operator<<(std::ostream& out, const Backend& b) {
    return out << b.name;
}

namespace detail {

class InProcess final : public Instrument {
public:
    explicit InProcess(const sim::SimulatorConfig& c) : d_(c) {}
    Driver& driver() override { return d_; }
    double CellPotential() override { return d_.CellPotentialNow(); }

private:
    sim::SimulatedInstrument d_;
};

// The library keeps one instrument per loaded copy, configured when first
// used: each instrument gets a copy of its own, so that every configuration
// takes effect in one process too.
class ThroughLibrary final : public Instrument {
public:
    ThroughLibrary(const std::string& library, const sim::SimulatorConfig& c) {
        static int copies = 0;
        const std::string stem = ::testing::TempDir() + "/orvanex-driver-" +
                                 std::to_string(getpid()) + "-" + std::to_string(++copies);
        std::filesystem::copy_file(library, stem + ".so",
                                   std::filesystem::copy_options::overwrite_existing);
        if (!c.lock_dir.empty()) ::mkdir(c.lock_dir.c_str(), 0700);
        std::ofstream(stem + ".conf") << sim::SimulatorConfigText(c);

        const char* before = std::getenv("ORVANEX_SIMULATOR");
        const std::optional<std::string> saved =
            before ? std::optional<std::string>(before) : std::nullopt;
        ::setenv("ORVANEX_SIMULATOR", (stem + ".conf").c_str(), 1);
        std::string error;
        d_ = LoadDriverLibrary(stem + ".so", error);
        if (d_) d_->AdcIsReady(); // the instrument is made, reading the configuration
        if (saved)
            ::setenv("ORVANEX_SIMULATOR", saved->c_str(), 1);
        else
            ::unsetenv("ORVANEX_SIMULATOR");
        if (!d_) {
            ADD_FAILURE() << error;
            return;
        }
        // The loader keeps the library loaded; this only finds it again.
        if (void* handle = ::dlopen((stem + ".so").c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            meter_ =
                reinterpret_cast<double (*)()>(::dlsym(handle, "orvanex_SimulatorCellPotential"));
            ::dlclose(handle);
        }
        if (!meter_) ADD_FAILURE() << "the library has no orvanex_SimulatorCellPotential";
    }
    Driver& driver() override { return *d_; }
    double CellPotential() override { return meter_ ? meter_() : NAN; }

private:
    std::unique_ptr<Driver> d_;
    double (*meter_)() = nullptr;
};

// The recording driver with the simulator's tables, its conversion time
// and, as its load, the configured resistor or reference resistor.
class Recording final : public Instrument {
public:
    explicit Recording(const sim::SimulatorConfig& c) {
        d_.SetReportsFaults(true);
        d_.SetTimerCount(std::uint8_t(c.timers));
        d_.SetConversionTime(c.conversion_us * 1e-6);
        std::set<int> electrodes;
        for (int n = 2; n <= 4; ++n)
            if (c.electrodes[n]) electrodes.insert(n);
        d_.SetElectrodes(electrodes);
        ohm_ = c.load == sim::LoadKind::Reference ? c.reference_ohm : c.resistor_ohm;
        d_.SetLoadFunction([ohm = ohm_](double amperes) { return amperes * ohm; });
    }
    Driver& driver() override { return d_; }
    double CellPotential() override { return NAN; }

private:
    RecordingDriver d_;
    double ohm_ = 0;
};

} // namespace detail

inline Backend InProcessSimulator() {
    return {"InProcessSimulator", true, [](const sim::SimulatorConfig& c) {
                return std::unique_ptr<Instrument>(new detail::InProcess(c));
            }};
}

inline Backend SimulatorLibrary(const std::string& library,
                                const std::string& name = "SimulatorLibrary") {
    return {name, true, [library](const sim::SimulatorConfig& c) {
                return std::unique_ptr<Instrument>(new detail::ThroughLibrary(library, c));
            }};
}

inline Backend RecordingBackend() {
    return {"RecordingDriver", false, [](const sim::SimulatorConfig& c) {
                return std::unique_ptr<Instrument>(new detail::Recording(c));
            }};
}

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param.name;
}

} // namespace orvanex::testing
