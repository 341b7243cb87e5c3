#pragma once
// What a kind of source-measure unit is told, as data: each command is a
// text in which "{}" stands for the value. The unit is recognised by its
// *IDN? answer; a unit no dialect knows is refused unless the user names one.

#include <string>
#include <vector>

namespace orvanex::scpi {

struct Dialect {
    std::string name;
    // Texts of which one appears in the *IDN? answer of a unit it serves.
    std::vector<std::string> identities;
    std::string identify = "*IDN?";
    std::string reset = "*RST";
    std::string clearStatus = "*CLS";
    std::string nextError = "SYST:ERR?"; // answers "0,..." when the queue is empty
    std::string sourceCurrent = "SOUR:FUNC CURR";
    std::string currentLevel = "SOUR:CURR {}";
    std::string currentRange = "SOUR:CURR:RANG {}";
    std::string voltageCompliance = "SENS:VOLT:PROT {}";
    std::string senseVoltage = "SENS:FUNC \"VOLT\"";
    std::string voltageRange = "SENS:VOLT:RANG {}";
    std::string integration = "SENS:VOLT:NPLC {}"; // power-line cycles
    std::string twoWire = "SYST:RSEN OFF";
    std::string fourWire = "SYST:RSEN ON";
    std::string outputOn = "OUTP ON";
    std::string outputOff = "OUTP OFF";
    std::string read = "READ?"; // answers the voltage in volts
    // Full scales (A, V), smallest first.
    std::vector<double> currentRanges;
    std::vector<double> voltageRanges;
    double nplc = 0.05;
};

// The built-in dialects; the first is the common one.
const std::vector<Dialect>& Dialects();
// The dialect of that name, among `extra` first and then the built-in ones,
// or null.
const Dialect* DialectNamed(const std::string& name, const std::vector<Dialect>& extra = {});
// The dialect whose identity the answer holds, `extra` first, or null.
const Dialect* DialectFor(const std::string& identity, const std::vector<Dialect>& extra = {});

// Dialects written as data: a section "[name]" per dialect, then lines
// "key = value" ('#' starts a comment line). A section starts as the common
// dialect, so it names only what differs. The keys: identity (may repeat),
// identify, reset, clear_status, next_error, source_current, current_level,
// current_range, voltage_compliance, sense_voltage, voltage_range,
// integration, two_wire, four_wire, output_on, output_off, read (commands;
// those that take a value hold "{}"), current_ranges and voltage_ranges
// (full scales, smallest first, separated by spaces), nplc. False with
// `error` naming `source`, the line and what is wrong.
bool ParseDialects(const std::string& text, const std::string& source,
                   std::vector<Dialect>& dialects, std::string& error);
bool LoadDialects(const std::string& path, std::vector<Dialect>& dialects, std::string& error);
// The command with its value, to nine significant digits.
std::string WithValue(const std::string& command, double value);

} // namespace orvanex::scpi
