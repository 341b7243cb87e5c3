#pragma once
// Configuration of the simulated instrument: the cell, the imperfections of
// the device and its clock. Read from a text file of "key = value" lines
// ("#" starts a comment); see simulator/README.md for every key.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace orvanex::sim {

enum class ClockKind { Real, Virtual };
enum class CellKind { Resistor, Randles, Electrochemical };
enum class LoadKind { Cell, Reference };

struct SimulatorConfig {
    ClockKind clock = ClockKind::Real;
    std::optional<std::uint64_t> seed; // absent: noise differs from run to run
    CellKind cell = CellKind::Electrochemical;
    LoadKind load = LoadKind::Cell;

    double reference_ohm = 10e3;
    double resistor_ohm = 1e6;
    double randles_rs_ohm = 100e3;
    double randles_rp_ohm = 1e6;
    double randles_c_farad = 1e-6;

    int echem_n = 1;
    double echem_area_cm2 = 0.01;
    double echem_ox_mM = 0.2;
    double echem_red_mM = 0.2;
    double echem_d_ox_cm2_s = 1e-5;
    double echem_d_red_cm2_s = 1e-5;
    double echem_e0_V = 0.0;
    double echem_k0_cm_s = HUGE_VAL; // reversible unless given
    double echem_alpha = 0.5;
    double echem_cdl_uF_cm2 = 20;
    double echem_ru_ohm = 1000;
    std::optional<double> echem_rest_V;
    double echem_temperature_K = 298.15;
    double echem_counter_ohm = 2000; // reference position to counter electrode
    // R -> Z after the electron transfer, first order; 0: none.
    double echem_kchem_per_s = 0;
    // A second couple O2 + n2 e- <=> R2 in the same solution; absent while
    // both concentrations are 0.
    int echem2_n = 1;
    double echem2_ox_mM = 0;
    double echem2_red_mM = 0;
    double echem2_d_ox_cm2_s = 1e-5;
    double echem2_d_red_cm2_s = 1e-5;
    double echem2_e0_V = -0.5;
    double echem2_k0_cm_s = HUGE_VAL;
    double echem2_alpha = 0.5;

    double noise_uV = 20;
    // The lab around the cell, all at the ADC input and off by default.
    double hum_uV = 0; // amplitude of the mains hum
    double hum_Hz = 50;
    double hum_phase_deg = 0;
    double noise_corner_Hz = 0; // 1/f noise equals the white noise there; 0: none
    double drift_uV_s = 0;      // linear in the instrument's time
    bool adc_errors = true;
    bool output_errors = true;
    bool electrodes[5] = {false, false, true, true, true}; // index = count
    double compliance_V = 10;
    double lead_ohm = 0;
    double conversion_us = 10;
    int adc_cell_input = 2;
    int timers = 4;
    bool unplugged_adc = false, unplugged_dac = false, unplugged_kvel = false,
         unplugged_timers = false;
    std::string lock_dir; // empty: the per-user default
};

// Parses configuration text; `name` is what messages call it (the file
// name). Every number must lie in its key's range; `lock_dir` is looked up
// on the file system. On failure returns false, leaves `config` unchanged
// and sets `error` to "<name>, line <n>: <what is wrong>".
bool ParseSimulatorConfig(const std::string& text, const std::string& name, SimulatorConfig& config,
                          std::string& error);

// `config` as configuration text that ParseSimulatorConfig reads back to the
// same values (reals in their shortest exact form), for handing an in-process
// configuration to the simulator's driver library.
std::string SimulatorConfigText(const SimulatorConfig& config);

// Reads and parses a configuration file: a regular file of at most 64 KiB,
// opened without waiting, so that a pipe or a device refuses at once.
bool LoadSimulatorConfig(const std::string& path, SimulatorConfig& config, std::string& error);

// The configuration of the environment: ORVANEX_SIMULATOR names the file;
// without it the built-in defaults.
bool SimulatorConfigFromEnvironment(SimulatorConfig& config, std::string& error);

} // namespace orvanex::sim
