#include "simulator/simulator_config.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

namespace orvanex::sim {
namespace {

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::vector<std::string> SplitList(const std::string& s) {
    std::vector<std::string> items;
    std::string item;
    std::istringstream in(s);
    while (std::getline(in, item, ','))
        items.push_back(Trim(item));
    return items;
}

// A real, locale independent; "inf" only when `allowInfinity`.
bool ReadReal(const std::string& text, double& value, bool allowInfinity = false) {
    std::string t = Lower(text);
    if (allowInfinity && (t == "inf" || t == "infinity" || t == "+inf")) {
        value = HUGE_VAL;
        return true;
    }
    const char* b = t.data();
    const char* e = b + t.size();
    if (b != e && *b == '+') ++b;
    double v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e || !std::isfinite(v)) return false;
    value = v;
    return true;
}

bool ReadWhole(const std::string& text, long long& value) {
    const char* b = text.data();
    const char* e = b + text.size();
    long long v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e || b == e) return false;
    value = v;
    return true;
}

// A value reader returns the reason of a refusal, or an empty text.
using Reader = std::function<std::string(const std::string&, SimulatorConfig&)>;

Reader RealKey(double SimulatorConfig::*field, double min, bool minInclusive,
               double max = HUGE_VAL) {
    return [=](const std::string& v, SimulatorConfig& c) -> std::string {
        double x;
        if (!ReadReal(v, x)) return "expected a number";
        bool lowOk = minInclusive ? x >= min : x > min;
        if (!lowOk || x > max) {
            std::ostringstream s;
            s << "expected a number " << (minInclusive ? "of at least " : "greater than ") << min;
            if (max != HUGE_VAL) s << " and at most " << max;
            return s.str();
        }
        c.*field = x;
        return {};
    };
}

Reader OnOffKey(bool SimulatorConfig::*field) {
    return [=](const std::string& v, SimulatorConfig& c) -> std::string {
        std::string t = Lower(v);
        if (t == "on" || t == "yes" || t == "true" || t == "1")
            c.*field = true;
        else if (t == "off" || t == "no" || t == "false" || t == "0")
            c.*field = false;
        else
            return "expected on or off";
        return {};
    };
}

const std::map<std::string, Reader>& Readers() {
    static const std::map<std::string, Reader> readers = {
        {"clock",
         [](const std::string& v, SimulatorConfig& c) -> std::string {
             std::string t = Lower(v);
             if (t == "real")
                 c.clock = ClockKind::Real;
             else if (t == "virtual")
                 c.clock = ClockKind::Virtual;
             else
                 return "expected real or virtual";
             return {};
         }},
        {"seed",
         [](const std::string& v, SimulatorConfig& c) -> std::string {
             std::uint64_t s = 0;
             auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), s);
             if (v.empty() || ec != std::errc() || p != v.data() + v.size())
                 return "expected a whole number from 0 to 18446744073709551615";
             c.seed = s;
             return {};
         }},
        {"cell",
         [](const std::string& v, SimulatorConfig& c) -> std::string {
             std::string t = Lower(v);
             if (t == "resistor")
                 c.cell = CellKind::Resistor;
             else if (t == "randles")
                 c.cell = CellKind::Randles;
             else if (t == "electrochemical")
                 c.cell = CellKind::Electrochemical;
             else
                 return "expected resistor, randles or electrochemical";
             return {};
         }},
        {"load",
         [](const std::string& v, SimulatorConfig& c) -> std::string {
             std::string t = Lower(v);
             if (t == "cell")
                 c.load = LoadKind::Cell;
             else if (t == "reference")
                 c.load = LoadKind::Reference;
             else
                 return "expected cell or reference";
             return {};
         }},
        {"reference_ohm", RealKey(&SimulatorConfig::reference_ohm, 0, false)},
        {"resistor_ohm", RealKey(&SimulatorConfig::resistor_ohm, 0, true)},
        {"randles_rs_ohm", RealKey(&SimulatorConfig::randles_rs_ohm, 0, true)},
        {"randles_rp_ohm", RealKey(&SimulatorConfig::randles_rp_ohm, 0, false)},
        {"randles_c_farad", RealKey(&SimulatorConfig::randles_c_farad, 0, false)},
        {"echem_n",
         [](const std::string& v, SimulatorConfig& c) -> std::string {
             long long n;
             if (!ReadWhole(v, n) || n < 1 || n > 6) return "expected a whole number from 1 to 6";
             c.echem_n = int(n);
             return {};
         }},
        {"echem_area_cm2", RealKey(&SimulatorConfig::echem_area_cm2, 0, false)},
        {"echem_ox_mM", RealKey(&SimulatorConfig::echem_ox_mM, 0, true)},
        {"echem_red_mM", RealKey(&SimulatorConfig::echem_red_mM, 0, true)},
        {"echem_d_ox_cm2_s", RealKey(&SimulatorConfig::echem_d_ox_cm2_s, 0, false, 1)},
        {"echem_d_red_cm2_s", RealKey(&SimulatorConfig::echem_d_red_cm2_s, 0, false, 1)},
        {"echem_e0_V", RealKey(&SimulatorConfig::echem_e0_V, -10, true, 10)},
        {"echem_k0_cm_s",
         [](const std::string& v, SimulatorConfig& c) -> std::string {
             double x;
             if (!ReadReal(v, x, true) || !(x > 0))
                 return "expected a number greater than 0 or inf";
             c.echem_k0_cm_s = x;
             return {};
         }},
        {"echem_alpha",
         [](const std::string& v, SimulatorConfig& c) -> std::string {
             double x;
             if (!ReadReal(v, x) || !(x > 0 && x < 1)) return "expected a number between 0 and 1";
             c.echem_alpha = x;
             return {};
         }},
        {"echem_cdl_uF_cm2", RealKey(&SimulatorConfig::echem_cdl_uF_cm2, 0, true)},
        {"echem_ru_ohm", RealKey(&SimulatorConfig::echem_ru_ohm, 0, true)},
        {"echem_rest_V",
         [](const std::string& v, SimulatorConfig& c) -> std::string {
             double x;
             if (!ReadReal(v, x) || x < -10 || x > 10) return "expected a number from -10 to 10";
             c.echem_rest_V = x;
             return {};
         }},
        {"echem_temperature_K", RealKey(&SimulatorConfig::echem_temperature_K, 0, false, 1000)},
        {"echem_counter_ohm", RealKey(&SimulatorConfig::echem_counter_ohm, 0, true)},
        {"noise_uV", RealKey(&SimulatorConfig::noise_uV, 0, true, 1e6)},
        {"adc_errors", OnOffKey(&SimulatorConfig::adc_errors)},
        {"output_errors", OnOffKey(&SimulatorConfig::output_errors)},
        {"electrodes",
         [](const std::string& v, SimulatorConfig& c) -> std::string {
             bool e[5] = {false, false, false, false, false};
             for (const std::string& item : SplitList(v)) {
                 long long n;
                 if (!ReadWhole(item, n) || n < 2 || n > 4)
                     return "expected a list of the counts 2, 3 and 4, such as 2,3,4";
                 e[n] = true;
             }
             for (int i = 0; i < 5; ++i)
                 c.electrodes[i] = e[i];
             return {};
         }},
        {"compliance_V", RealKey(&SimulatorConfig::compliance_V, 0, false, 1000)},
        {"lead_ohm", RealKey(&SimulatorConfig::lead_ohm, 0, true)},
        {"conversion_us", RealKey(&SimulatorConfig::conversion_us, 0, false, 1e6)},
        {"adc_cell_input",
         [](const std::string& v, SimulatorConfig& c) -> std::string {
             long long n;
             if (!ReadWhole(v, n) || n < 0 || n > 7) return "expected a whole number from 0 to 7";
             c.adc_cell_input = int(n);
             return {};
         }},
        {"timers",
         [](const std::string& v, SimulatorConfig& c) -> std::string {
             long long n;
             if (!ReadWhole(v, n) || n < 0 || n > 8) return "expected a whole number from 0 to 8";
             c.timers = int(n);
             return {};
         }},
        {"unplugged",
         [](const std::string& v, SimulatorConfig& c) -> std::string {
             bool a = false, d = false, k = false, t = false;
             if (Lower(v) != "none") {
                 for (const std::string& item : SplitList(Lower(v))) {
                     if (item == "adc")
                         a = true;
                     else if (item == "dac")
                         d = true;
                     else if (item == "kvel")
                         k = true;
                     else if (item == "timers")
                         t = true;
                     else
                         return "expected none or a list of adc, dac, kvel, timers";
                 }
             }
             c.unplugged_adc = a, c.unplugged_dac = d, c.unplugged_kvel = k, c.unplugged_timers = t;
             return {};
         }},
        {"lock_dir",
         [](const std::string& v, SimulatorConfig& c) -> std::string {
             if (v.empty()) return "expected a directory";
             c.lock_dir = v;
             return {};
         }},
    };
    return readers;
}

} // namespace

bool ParseSimulatorConfig(const std::string& text, const std::string& name, SimulatorConfig& config,
                          std::string& error) {
    SimulatorConfig c = config;
    std::map<std::string, int> seen;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    auto fail = [&](int line, const std::string& what) {
        error = name + ", line " + std::to_string(line) + ": " + what;
        return false;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string line = raw;
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        line = Trim(line);
        if (line.empty()) continue;
        auto eq = line.find('=');
        if (eq == std::string::npos)
            return fail(lineNo, "expected \"key = value\", found \"" + line + "\"");
        std::string key = Trim(line.substr(0, eq));
        std::string value = Trim(line.substr(eq + 1));
        auto it = Readers().find(key);
        if (it == Readers().end()) return fail(lineNo, "unknown key \"" + key + "\"");
        if (auto s = seen.find(key); s != seen.end())
            return fail(lineNo,
                        "key \"" + key + "\" already given on line " + std::to_string(s->second));
        seen[key] = lineNo;
        if (std::string why = it->second(value, c); !why.empty())
            return fail(lineNo, "bad value \"" + value + "\" for " + key + ": " + why);
    }
    // Rules that join several keys, reported at the last line involved.
    auto lastLine = [&](std::initializer_list<const char*> keys) {
        int l = 0;
        for (const char* k : keys)
            if (auto s = seen.find(k); s != seen.end() && s->second > l) l = s->second;
        return l;
    };
    if (!(c.echem_ox_mM > 0) && !(c.echem_red_mM > 0))
        return fail(lastLine({"echem_ox_mM", "echem_red_mM"}),
                    "echem_ox_mM and echem_red_mM are both 0: the cell needs at least one of the "
                    "two forms");
    bool anyElectrodes = c.electrodes[2] || c.electrodes[3] || c.electrodes[4];
    if (!anyElectrodes) return fail(lastLine({"electrodes"}), "electrodes lists no count");
    config = c;
    error.clear();
    return true;
}

bool LoadSimulatorConfig(const std::string& path, SimulatorConfig& config, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "The simulator configuration " + path + " cannot be opened.";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        error = "The simulator configuration " + path + " cannot be read.";
        return false;
    }
    return ParseSimulatorConfig(text.str(), path, config, error);
}

bool SimulatorConfigFromEnvironment(SimulatorConfig& config, std::string& error) {
    const char* path = std::getenv("ORVANEX_SIMULATOR");
    config = SimulatorConfig{};
    if (!path || !*path) return true;
    return LoadSimulatorConfig(path, config, error);
}

} // namespace orvanex::sim
