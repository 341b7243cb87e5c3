/*
 * Turns dialect data into the command texts and full scales a unit is driven with. LoadDialects
 * hands a file's text to ParseDialects, which trims each line, opens a dialect per section and
 * gives its keys to Assign; Scales checks the range lists. The result is the caller's own list,
 * which both lookups search ahead of the built-in table, so a file can replace a built-in dialect
 * of the same name. The helpers return a reason, and ParseDialects adds source and line to it.
 */
#include "acquisition/scpi/dialect.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace orvanex::scpi {

// The table is built on the first call and then stays, so pointers into it remain valid until the
// program ends. It must not be empty: ParseDialects and ScpiInstrument::Connect take front() as
// the common dialect.
const std::vector<Dialect>& Dialects() {
    static const std::vector<Dialect> table = [] {
        Dialect common;
        common.name = "common";
        // The project's own emulated unit speaks it.
        common.identities = {"Orvanex,Emulated SMU"};
        common.currentRanges = {1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1};
        common.voltageRanges = {0.2, 2, 20};
        return std::vector<Dialect>{common};
    }();
    return table;
}

// A dialect found in `extra` is returned as a pointer into that vector, so it lasts only while the
// vector is alive and unchanged.
const Dialect* DialectNamed(const std::string& name, const std::vector<Dialect>& extra) {
    for (const std::vector<Dialect>* list : {&extra, &Dialects()})
        for (const Dialect& d : *list)
            if (d.name == name) return &d;
    return nullptr;
}

// An identity matches anywhere in the answer, with upper and lower case told apart. The first
// match in list order wins, so a short, general text placed early hides a more exact one further
// down.
const Dialect* DialectFor(const std::string& identity, const std::vector<Dialect>& extra) {
    for (const std::vector<Dialect>* list : {&extra, &Dialects()})
        for (const Dialect& d : *list)
            for (const std::string& id : d.identities)
                if (identity.find(id) != std::string::npos) return &d;
    return nullptr;
}

namespace {

// Longest command a file may give: one line to the unit.
constexpr std::size_t LongestCommand = 200;

// '\r' is stripped too, which lets ParseDialects read files with CRLF line ends. A text of blanks
// only gives an empty string.
std::string Trim(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Reads ascending full scales split at white space: "0.2 2 20" gives three, while "2 0.2" is
// refused. The order matters because ScpiInstrument::RangeFor takes the first scale that is large
// enough. `out` is written only after the whole list has passed.
bool Scales(const std::string& value, std::size_t most, std::vector<double>& out,
            std::string& why) {
    std::istringstream in(value);
    std::vector<double> scales;
    std::string word;
    while (in >> word) {
        char* end = nullptr;
        errno = 0;
        const double v = std::strtod(word.c_str(), &end);
        if (errno || !end || *end || !std::isfinite(v) || !(v > 0)) {
            why = "\"" + word + "\" is not a full scale above 0";
            return false;
        }
        if (!scales.empty() && !(v > scales.back())) {
            why = "the full scales go from the smallest to the largest";
            return false;
        }
        scales.push_back(v);
    }
    if (scales.empty() || scales.size() > most) {
        why = "it takes 1 to " + std::to_string(most) + " full scales";
        return false;
    }
    out = std::move(scales);
    return true;
}

bool Assign(Dialect& d, const std::string& key, const std::string& value, std::string& why) {
    struct Command {
        const char* key;
        std::string Dialect::*member;
        bool takesValue;
    };
    static const Command commands[] = {
        {"identify", &Dialect::identify, false},
        {"reset", &Dialect::reset, false},
        {"clear_status", &Dialect::clearStatus, false},
        {"next_error", &Dialect::nextError, false},
        {"source_current", &Dialect::sourceCurrent, false},
        {"current_level", &Dialect::currentLevel, true},
        {"current_range", &Dialect::currentRange, true},
        {"voltage_compliance", &Dialect::voltageCompliance, true},
        {"sense_voltage", &Dialect::senseVoltage, false},
        {"voltage_range", &Dialect::voltageRange, true},
        {"integration", &Dialect::integration, true},
        {"two_wire", &Dialect::twoWire, false},
        {"four_wire", &Dialect::fourWire, false},
        {"output_on", &Dialect::outputOn, false},
        {"output_off", &Dialect::outputOff, false},
        {"read", &Dialect::read, false},
    };
    if (key == "identity") {
        // An empty identity would be found in every answer, so DialectFor would choose this
        // dialect for any unit.
        if (value.empty()) {
            why = "identity takes a text of the unit's *IDN? answer";
            return false;
        }
        d.identities.push_back(value);
        return true;
    }
    if (key == "current_ranges") return Scales(value, 8, d.currentRanges, why);
    if (key == "voltage_ranges") return Scales(value, 8, d.voltageRanges, why);
    if (key == "nplc") {
        char* end = nullptr;
        const double v = std::strtod(value.c_str(), &end);
        if (value.empty() || !end || *end || !(v > 0) || v > 100) {
            why = "nplc takes power-line cycles above 0 and up to 100";
            return false;
        }
        d.nplc = v;
        return true;
    }
    for (const Command& c : commands) {
        if (key != c.key) continue;
        if (value.empty() || value.size() > LongestCommand) {
            why =
                key + " takes a command of 1 to " + std::to_string(LongestCommand) + " characters";
            return false;
        }
        // The text must agree with takesValue: without "{}" WithValue has nowhere to put the
        // number, and a command that takes no value would be sent with the braces in it.
        if (c.takesValue != (value.find("{}") != std::string::npos)) {
            why = key + (c.takesValue ? " takes a command with {} for its value"
                                      : " takes a command without a value ({})");
            return false;
        }
        d.*c.member = value;
        return true;
    }
    why = "there is no key \"" + key + "\"";
    return false;
}

} // namespace

bool ParseDialects(const std::string& text, const std::string& source,
                   std::vector<Dialect>& dialects, std::string& error) {
    std::vector<Dialect> parsed;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    auto fail = [&](const std::string& why) {
        error = source + ", line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, raw)) {
        ++number;
        const std::string line = Trim(raw);
        // '#' counts only at the start of a line; after a value it is part of the value.
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3) return fail("a section is \"[name]\"");
            const std::string name = Trim(line.substr(1, line.size() - 2));
            if (name.empty()) return fail("a section is \"[name]\"");
            for (const Dialect& d : parsed)
                if (d.name == name) return fail("the dialect \"" + name + "\" comes twice");
            Dialect d = Dialects().front();
            d.name = name;
            // Inherited identities would let this dialect, searched first, claim the units of the
            // common one. A section without identity lines can be reached by name only.
            d.identities.clear();
            parsed.push_back(std::move(d));
            continue;
        }
        // Split at the first '=', so a value may itself hold one.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) return fail("a line is \"key = value\" or \"[name]\"");
        if (parsed.empty()) return fail("\"[name]\" comes before the dialect's keys");
        std::string why;
        if (!Assign(parsed.back(), Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), why))
            return fail(why);
    }
    if (parsed.empty()) {
        error = source + " holds no dialect";
        return false;
    }
    // Reached only when every line was accepted; on failure the caller's list keeps what it had.
    dialects = std::move(parsed);
    return true;
}

bool LoadDialects(const std::string& path, std::vector<Dialect>& dialects, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "the dialect file " + path + " cannot be read";
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    // A dialect file is a few lines; anything far larger is not one.
    if (text.str().size() > 64 * 1024) {
        error = "the dialect file " + path + " is larger than 64 KiB";
        return false;
    }
    return ParseDialects(text.str(), path, dialects, error);
}

// Replaces the first "{}" only and returns a text without one unchanged. "SOUR:CURR {}" with
// 0.0005 becomes "SOUR:CURR 0.0005", and 1e-8 is written as 1e-08.
std::string WithValue(const std::string& command, double value) {
    char number[40];
    std::snprintf(number, sizeof number, "%.9g", value);
    std::string text = command;
    if (const std::size_t at = text.find("{}"); at != std::string::npos)
        text.replace(at, 2, number);
    return text;
}

} // namespace orvanex::scpi
