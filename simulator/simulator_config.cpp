/*
 * Reads the simulator's settings from "key = value" text, checks them and writes them back in the
 * same form. An environment variable may name the file; its bytes are fetched with a size limit
 * and handed to the parser, which looks each key up in one table of readers. A reader checks a
 * single value and stores it in a working copy, and rules that join several keys run after the
 * last line, when the order of the lines no longer matters. A refusal travels up as text: the
 * reader gives the reason, the parser adds name and line. The caller's configuration is replaced
 * only once everything has passed.
 */
#include "simulator/simulator_config.h"

#include "simulator/instrument_lock.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvanex::sim {
namespace {

// Far above any real configuration, far below what could exhaust memory.
constexpr std::size_t MaxConfigBytes = 64 * 1024;

// Narrows the pair [b, e) from both ends; for a text of blanks alone b meets e and the result is
// empty. The carriage return counts as a blank because getline splits at '\n' only, so a file with
// CRLF line ends would otherwise carry one at the end of each value.
std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

// Changes ASCII letters only and asks no locale, so the bytes of a UTF-8 character pass through as
// they are.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// An empty text gives an empty list, not one empty item, and a comma at the very end adds nothing.
// An empty item in between is kept: "2,,3" gives "2", "" and "3", and the readers that use this
// list then refuse the "".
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
    // Lower case first, so that "INF" and "Inf" are recognised too. An exponent written "1E-5" is
    // unaffected in value.
    std::string t = Lower(text);
    if (allowInfinity && (t == "inf" || t == "infinity" || t == "+inf")) {
        value = HUGE_VAL;
        return true;
    }
    const char* b = t.data();
    const char* e = b + t.size();
    // from_chars takes a minus sign but no plus sign, so a leading '+' is stepped over here.
    if (b != e && *b == '+') ++b;
    double v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    // The whole text must be used up: for "10k" the parse stops at 'k', p differs from e and the
    // value is refused. from_chars also understands "inf" and "nan" by itself, so isfinite is what
    // keeps them out when infinity is not allowed. On a refusal `value` keeps what it had.
    if (ec != std::errc() || p != e || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// Accepts an optional minus and digits, nothing else: "3.0" stops at the point and "+3" does not
// start. Numbers too large for long long come back as an error code, not as a wrapped value.
bool ReadWhole(const std::string& text, long long& value) {
    const char* b = text.data();
    const char* e = b + text.size();
    long long v = 0;
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p != e || b == e) return false;
    value = v;
    return true;
}

// A number as a range shows it: 10000, 0.01, 1e12, 1e-10.
std::string Shown(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", x);
    std::string s = buf;
    // %g writes an exponent with a sign and at least two digits. The plus and the leading zeros
    // are removed: "1e+12" becomes "1e12" and "1e-08" becomes "1e-8".
    if (auto e = s.find('e'); e != std::string::npos) {
        std::size_t d = e + 1;
        if (d < s.size() && s[d] == '+') s.erase(d, 1);
        if (d < s.size() && s[d] == '-') ++d;
        // The test on d + 1 leaves the last digit standing, so an exponent never ends up without
        // digits.
        while (d + 1 < s.size() && s[d] == '0')
            s.erase(d, 1);
    }
    return s;
}

// The physical range of a key; every value outside it, and every non-number,
// is refused with the range in the message.
struct Range {
    // The members are filled by position in the tables below, so their order matters: {1e-10, 1e4,
    // true, false, true} means an inclusive minimum, no extra 0, but "inf" allowed.
    double min, max;
    bool minInclusive = true;
    bool zeroAllowed = false; // 0 besides the range (an absent species)
    bool infAllowed = false;  // "inf" besides the range (reversible)

    // The two special values come first because they lie outside the limits and would fail the
    // comparison. A NaN fails every comparison and so is not held.
    bool Holds(double x) const {
        if (zeroAllowed && x == 0) return true;
        if (infAllowed && x == HUGE_VAL) return true;
        return (minInclusive ? x >= min : x > min) && x <= max;
    }
    // Built from the same flags that Holds tests, so the message and the check cannot drift apart.
    // PositiveResistance, for example, reads "expected a number greater than 0 and at most 1e12".
    std::string Text() const {
        std::string s = "expected ";
        if (zeroAllowed) s += "0 or ";
        if (infAllowed) s += "inf or ";
        s += "a number ";
        if (minInclusive)
            s += "from " + Shown(min) + " to " + Shown(max);
        else
            s += "greater than " + Shown(min) + " and at most " + Shown(max);
        return s;
    }
};

// A value reader returns the reason of a refusal, or an empty text.
using Reader = std::function<std::string(const std::string&, SimulatorConfig&)>;

// Makes a reader for one field of type double. The field pointer and the range are captured by
// value, since the reader lives on in the table after this call has returned. "inf" gets through
// ReadReal only for a range that allows it, and the field is written only when both checks have
// passed.
Reader RealKey(double SimulatorConfig::*field, Range range) {
    return [=](const std::string& v, SimulatorConfig& c) -> std::string {
        double x;
        if (!ReadReal(v, x, range.infAllowed) || !range.Holds(x)) return range.Text();
        c.*field = x;
        return {};
    };
}

// The bounds are compared while the number is still a long long; only then is it narrowed to int.
// Narrowing first could turn 4294967297 into 1 and let it pass.
Reader WholeKey(int SimulatorConfig::*field, int min, int max) {
    return [=](const std::string& v, SimulatorConfig& c) -> std::string {
        long long n;
        if (!ReadWhole(v, n) || n < min || n > max)
            return "expected a whole number from " + std::to_string(min) + " to " +
                   std::to_string(max);
        c.*field = int(n);
        return {};
    };
}

// Bounds shared by several keys (simulator/README.md lists every range).
constexpr double MaxOhm = 1e12;             // an open circuit, for every purpose here
constexpr double MaxConcentrationMM = 1e4;  // 10 M
constexpr double MinConcentrationMM = 1e-6; // 1 nM; below it only 0 (absent) is meant
// Here 0 is a valid resistance; the next range has the same upper limit but leaves 0 out.
constexpr Range Resistance{0, MaxOhm};
constexpr Range PositiveResistance{0, MaxOhm, false};
// Leaves a gap between 0 and the minimum: 0 passes as an absent form, 1e-7 is refused, 1e-6 passes
// again.
constexpr Range Concentration{MinConcentrationMM, MaxConcentrationMM, true, true};
// Solutions, melts and slow polymers; a wider spread between the two forms
// stretches the grid until a run falls behind the real clock.
constexpr Range Diffusion{1e-8, 1e-3};
constexpr Range Potential{-10, 10};

// Several spellings are read, in either case, but SimulatorConfigText writes just "on" or "off".
// An unknown word leaves the field alone.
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

// Built at the first call and shared afterwards. Keys are matched exactly, with their capitals
// (echem_ox_mM), although the words given as values may be in either case. A new key needs an
// entry here and a line in SimulatorConfigText, or the written text would no longer carry the full
// configuration.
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
             // Read as an unsigned 64-bit number, because the upper half of that range does not
             // fit the long long of ReadWhole. from_chars accepts no minus for an unsigned type,
             // so "-1" is refused and does not wrap to a huge seed.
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
        {"reference_ohm", RealKey(&SimulatorConfig::reference_ohm, PositiveResistance)},
        {"resistor_ohm", RealKey(&SimulatorConfig::resistor_ohm, Resistance)},
        {"randles_rs_ohm", RealKey(&SimulatorConfig::randles_rs_ohm, Resistance)},
        {"randles_rp_ohm", RealKey(&SimulatorConfig::randles_rp_ohm, PositiveResistance)},
        {"randles_c_farad", RealKey(&SimulatorConfig::randles_c_farad, {1e-12, 10})},
        {"echem_n", WholeKey(&SimulatorConfig::echem_n, 1, 6)},
        {"echem_area_cm2", RealKey(&SimulatorConfig::echem_area_cm2, {1e-8, 1e4})},
        {"echem_ox_mM", RealKey(&SimulatorConfig::echem_ox_mM, Concentration)},
        {"echem_red_mM", RealKey(&SimulatorConfig::echem_red_mM, Concentration)},
        {"echem_d_ox_cm2_s", RealKey(&SimulatorConfig::echem_d_ox_cm2_s, Diffusion)},
        {"echem_d_red_cm2_s", RealKey(&SimulatorConfig::echem_d_red_cm2_s, Diffusion)},
        {"echem_e0_V", RealKey(&SimulatorConfig::echem_e0_V, Potential)},
        {"echem_k0_cm_s",
         RealKey(&SimulatorConfig::echem_k0_cm_s, {1e-10, 1e4, true, false, true})},
        {"echem_alpha", RealKey(&SimulatorConfig::echem_alpha, {0.01, 0.99})},
        {"echem_cdl_uF_cm2", RealKey(&SimulatorConfig::echem_cdl_uF_cm2, {0, 1e4})},
        {"echem_ru_ohm", RealKey(&SimulatorConfig::echem_ru_ohm, Resistance)},
        {"echem_rest_V",
         [](const std::string& v, SimulatorConfig& c) -> std::string {
             // This field can be unset, which a pointer to a plain double cannot express, so
             // RealKey does not fit and its two checks are repeated here.
             double x;
             if (!ReadReal(v, x) || !Potential.Holds(x)) return Potential.Text();
             c.echem_rest_V = x;
             return {};
         }},
        {"echem_temperature_K", RealKey(&SimulatorConfig::echem_temperature_K, {200, 500})},
        {"echem_counter_ohm", RealKey(&SimulatorConfig::echem_counter_ohm, Resistance)},
        // Beyond 1e4 /s the reaction layer gets thinner than the grid's first cells.
        {"echem_kchem_per_s", RealKey(&SimulatorConfig::echem_kchem_per_s, {0, 1e4})},
        {"echem2_n", WholeKey(&SimulatorConfig::echem2_n, 1, 6)},
        {"echem2_ox_mM", RealKey(&SimulatorConfig::echem2_ox_mM, Concentration)},
        {"echem2_red_mM", RealKey(&SimulatorConfig::echem2_red_mM, Concentration)},
        {"echem2_d_ox_cm2_s", RealKey(&SimulatorConfig::echem2_d_ox_cm2_s, Diffusion)},
        {"echem2_d_red_cm2_s", RealKey(&SimulatorConfig::echem2_d_red_cm2_s, Diffusion)},
        {"echem2_e0_V", RealKey(&SimulatorConfig::echem2_e0_V, Potential)},
        {"echem2_k0_cm_s",
         RealKey(&SimulatorConfig::echem2_k0_cm_s, {1e-10, 1e4, true, false, true})},
        {"echem2_alpha", RealKey(&SimulatorConfig::echem2_alpha, {0.01, 0.99})},
        {"noise_uV", RealKey(&SimulatorConfig::noise_uV, {0, 1e6})},
        {"hum_uV", RealKey(&SimulatorConfig::hum_uV, {0, 1e6})},
        {"hum_Hz",
         [](const std::string& v, SimulatorConfig& c) -> std::string {
             double x;
             // The comparison may be exact: 50 and 60 have exact doubles, so "50.0" and "5e1" are
             // accepted as well.
             if (!ReadReal(v, x) || (x != 50 && x != 60)) return "expected 50 or 60";
             c.hum_Hz = x;
             return {};
         }},
        {"hum_phase_deg", RealKey(&SimulatorConfig::hum_phase_deg, {-360, 360})},
        {"noise_corner_Hz", RealKey(&SimulatorConfig::noise_corner_Hz, {1e-3, 1e4, true, true})},
        {"drift_uV_s", RealKey(&SimulatorConfig::drift_uV_s, {-1e6, 1e6})},
        {"adc_errors", OnOffKey(&SimulatorConfig::adc_errors)},
        {"output_errors", OnOffKey(&SimulatorConfig::output_errors)},
        {"electrodes",
         [](const std::string& v, SimulatorConfig& c) -> std::string {
             // Indexed by the electrode count itself, hence five places for counts up to 4. The
             // marks are gathered locally so that a bad item further on leaves the configuration's
             // own list untouched.
             bool e[5] = {false, false, false, false, false};
             for (const std::string& item : SplitList(v)) {
                 long long n;
                 if (!ReadWhole(item, n) || n < 2 || n > 4)
                     return "expected a list of the counts 2, 3 and 4, such as 2,3,4";
                 e[n] = true;
             }
             // Copies the false entries too: the line replaces the earlier list and does not add
             // to it. With "electrodes = 3" the counts 2 and 4 are switched off.
             for (int i = 0; i < 5; ++i)
                 c.electrodes[i] = e[i];
             return {};
         }},
        {"compliance_V", RealKey(&SimulatorConfig::compliance_V, {0.1, 1000})},
        {"lead_ohm", RealKey(&SimulatorConfig::lead_ohm, Resistance)},
        // Shorter conversions than a microsecond make a run crawl on the
        // real clock and stall the virtual one.
        {"conversion_us", RealKey(&SimulatorConfig::conversion_us, {1, 1e4})},
        {"adc_cell_input", WholeKey(&SimulatorConfig::adc_cell_input, 0, 7)},
        {"timers", WholeKey(&SimulatorConfig::timers, 0, 8)},
        {"unplugged",
         [](const std::string& v, SimulatorConfig& c) -> std::string {
             // All four start as plugged in, so a module that is not listed is plugged in again
             // whatever the configuration said before. "none" counts only as the whole value;
             // inside a list, as in "none,adc", it is an unknown item and is refused.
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
             // The empty value is refused before the directory is examined; an unset lock_dir is
             // expressed by leaving the key out, as SimulatorConfigText does.
             if (v.empty()) return "expected a directory";
             if (std::string why = LockDirectoryProblem(v); !why.empty()) return why;
             c.lock_dir = v;
             return {};
         }},
    };
    return readers;
}

} // namespace

// Writes text in the syntax that ParseSimulatorConfig reads. Settings that may be unset (seed,
// echem_rest_V, lock_dir) get no line then, so parsing the text over a configuration that has them
// set keeps the old values; start from a default one to get the same state back.
std::string SimulatorConfigText(const SimulatorConfig& c) {
    std::string text;
    auto line = [&text](const char* key, const std::string& value) {
        text += std::string(key) + " = " + value + "\n";
    };
    // to_chars without a format gives the shortest text that reads back as the same double, such
    // as 0.1 and not 0.1000000000000000055, and it uses no locale. Shown would not do here, since
    // %g keeps six digits.
    auto real = [](double x) {
        if (x == HUGE_VAL) return std::string("inf");
        char buf[64];
        auto [p, ec] = std::to_chars(buf, buf + sizeof buf, x);
        return std::string(buf, ec == std::errc() ? p : buf);
    };
    auto onOff = [](bool b) { return std::string(b ? "on" : "off"); };
    line("clock", c.clock == ClockKind::Virtual ? "virtual" : "real");
    if (c.seed) line("seed", std::to_string(*c.seed));
    line("cell", c.cell == CellKind::Resistor  ? "resistor"
                 : c.cell == CellKind::Randles ? "randles"
                                               : "electrochemical");
    line("load", c.load == LoadKind::Reference ? "reference" : "cell");
    line("reference_ohm", real(c.reference_ohm));
    line("resistor_ohm", real(c.resistor_ohm));
    line("randles_rs_ohm", real(c.randles_rs_ohm));
    line("randles_rp_ohm", real(c.randles_rp_ohm));
    line("randles_c_farad", real(c.randles_c_farad));
    line("echem_n", std::to_string(c.echem_n));
    line("echem_area_cm2", real(c.echem_area_cm2));
    line("echem_ox_mM", real(c.echem_ox_mM));
    line("echem_red_mM", real(c.echem_red_mM));
    line("echem_d_ox_cm2_s", real(c.echem_d_ox_cm2_s));
    line("echem_d_red_cm2_s", real(c.echem_d_red_cm2_s));
    line("echem_e0_V", real(c.echem_e0_V));
    line("echem_k0_cm_s", real(c.echem_k0_cm_s));
    line("echem_alpha", real(c.echem_alpha));
    line("echem_cdl_uF_cm2", real(c.echem_cdl_uF_cm2));
    line("echem_ru_ohm", real(c.echem_ru_ohm));
    if (c.echem_rest_V) line("echem_rest_V", real(*c.echem_rest_V));
    line("echem_temperature_K", real(c.echem_temperature_K));
    line("echem_counter_ohm", real(c.echem_counter_ohm));
    line("echem_kchem_per_s", real(c.echem_kchem_per_s));
    line("echem2_n", std::to_string(c.echem2_n));
    line("echem2_ox_mM", real(c.echem2_ox_mM));
    line("echem2_red_mM", real(c.echem2_red_mM));
    line("echem2_d_ox_cm2_s", real(c.echem2_d_ox_cm2_s));
    line("echem2_d_red_cm2_s", real(c.echem2_d_red_cm2_s));
    line("echem2_e0_V", real(c.echem2_e0_V));
    line("echem2_k0_cm_s", real(c.echem2_k0_cm_s));
    line("echem2_alpha", real(c.echem2_alpha));
    line("noise_uV", real(c.noise_uV));
    line("hum_uV", real(c.hum_uV));
    line("hum_Hz", real(c.hum_Hz));
    line("hum_phase_deg", real(c.hum_phase_deg));
    line("noise_corner_Hz", real(c.noise_corner_Hz));
    line("drift_uV_s", real(c.drift_uV_s));
    line("adc_errors", onOff(c.adc_errors));
    line("output_errors", onOff(c.output_errors));
    std::string electrodes;
    // Goes through the counts the reader accepts and sets a comma before each one but the first,
    // giving "2,3,4" or "3".
    for (int n = 2; n <= 4; ++n)
        if (c.electrodes[n]) electrodes += (electrodes.empty() ? "" : ",") + std::to_string(n);
    line("electrodes", electrodes);
    line("compliance_V", real(c.compliance_V));
    line("lead_ohm", real(c.lead_ohm));
    line("conversion_us", real(c.conversion_us));
    line("adc_cell_input", std::to_string(c.adc_cell_input));
    line("timers", std::to_string(c.timers));
    std::string unplugged;
    for (auto [off, name] :
         {std::pair{c.unplugged_adc, "adc"}, std::pair{c.unplugged_dac, "dac"},
          std::pair{c.unplugged_kvel, "kvel"}, std::pair{c.unplugged_timers, "timers"}})
        if (off) unplugged += (unplugged.empty() ? "" : ",") + std::string(name);
    // "none" is written out so that the line shows a deliberate state and not a forgotten value.
    line("unplugged", unplugged.empty() ? "none" : unplugged);
    if (!c.lock_dir.empty()) line("lock_dir", c.lock_dir);
    return text;
}

// Settings that the text does not mention keep the values `config` came in with, and the joint
// rules at the end are applied to that mixture. On false `config` is unchanged and `error` holds
// the reason; on true `error` is empty.
bool ParseSimulatorConfig(const std::string& text, const std::string& name, SimulatorConfig& config,
                          std::string& error) {
    SimulatorConfig c = config;
    // The line on which each key was given: it finds duplicates and later tells the joint rules
    // which line to name.
    std::map<std::string, int> seen;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    // Returns false so that a refusal can be written as a single return statement.
    auto fail = [&](int line, const std::string& what) {
        error = name + ", line " + std::to_string(line) + ": " + what;
        return false;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string line = raw;
        // A comment may start anywhere in a line, so no value can contain '#'. "seed = 7 # first
        // run" is read as "seed = 7". Blank and comment lines still count in lineNo.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        line = Trim(line);
        if (line.empty()) continue;
        // Only the first '=' separates; later ones belong to the value, as in a directory named
        // "a=b".
        auto eq = line.find('=');
        if (eq == std::string::npos)
            return fail(lineNo, "expected \"key = value\", found \"" + line + "\"");
        std::string key = Trim(line.substr(0, eq));
        std::string value = Trim(line.substr(eq + 1));
        auto it = Readers().find(key);
        if (it == Readers().end()) return fail(lineNo, "unknown key \"" + key + "\"");
        // A second line for the same key is refused even with an equal value; otherwise the last
        // one would win unnoticed.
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
    // Both at 0 is allowed and means that there is no second couple; the stability rule below is
    // then skipped.
    if (c.echem2_ox_mM > 0 && c.echem2_red_mM > 0)
        return fail(lastLine({"echem2_ox_mM", "echem2_red_mM"}),
                    "echem2_ox_mM and echem2_red_mM are both above 0: the second couple starts "
                    "with one form, the other in equilibrium with the first couple's rest "
                    "potential");
    if (c.echem2_ox_mM > 0 || c.echem2_red_mM > 0) {
        // The second couple's missing form is kept at most 1/1000 of the
        // present one: the first couple's rest potential must lie where
        // that is equilibrium, or the two couples would react at rest.
        const double rt = 8.314462618 * c.echem_temperature_K / 96485.33212;
        // One over the potential shift that changes the ratio of the two forms by a factor e. At
        // 298.15 K rt is about 0.0257 V, so f1 is about 38.9 per volt for echem_n = 1 and twice
        // that for 2.
        const double f1 = c.echem_n / rt, f2 = c.echem2_n / rt;
        // About 6.91. Divided by f1 it is the distance from e0 at which one form is 1/1000 of the
        // other: 0.177 V for echem_n = 1 at 298.15 K, 0.089 V for 2.
        const double trace = std::log(1000.0);
        double rest;
        // With both forms present their ratio fixes the rest potential and echem_rest_V plays no
        // part: ten times more ox than red puts it 0.059 V above e0 for n = 1 at 298.15 K. With
        // one form it is the configured value, or 0.3 V to that form's side of e0, but kept at
        // least trace / f1 away. A configured e0 + 0.1 V with only ox is thus taken as e0 + 0.177
        // V.
        if (c.echem_ox_mM > 0 && c.echem_red_mM > 0)
            rest = c.echem_e0_V + std::log(c.echem_ox_mM / c.echem_red_mM) / f1;
        else if (c.echem_ox_mM > 0)
            rest = std::max(c.echem_rest_V.value_or(c.echem_e0_V + 0.3), c.echem_e0_V + trace / f1);
        else
            rest = std::min(c.echem_rest_V.value_or(c.echem_e0_V - 0.3), c.echem_e0_V - trace / f1);
        const bool oxidised = c.echem2_ox_mM > 0;
        // The limit lies above echem2_e0_V for the oxidised form and below it for the reduced one,
        // and the comparison turns round with it. With O2 present, echem2_e0_V = 0 and n = 1 at
        // 298.15 K the limit is 0.177 V, so a rest potential of 0.1 V is refused and 0.2 V passes.
        const double bound = c.echem2_e0_V + (oxidised ? trace : -trace) / f2;
        if (oxidised ? rest < bound : rest > bound) {
            // Hides the parameter of the same name, which the stream has already copied and the
            // loop has read. snprintf cuts a text that does not fit instead of writing past the
            // end.
            char text[320];
            std::snprintf(text, sizeof text,
                          "the second couple's %s is not stable at the first couple's rest "
                          "potential of %.3f V: echem2_e0_V must lie at least %.3f V %s it",
                          oxidised ? "O2" : "R2", rest, trace / f2, oxidised ? "below" : "above");
            // Names the keys that enter into rest or bound, since a change to one of them can be
            // what broke the rule. Keep the list in step with the calculation above.
            return fail(lastLine({"echem_ox_mM", "echem_red_mM", "echem_e0_V", "echem_rest_V",
                                  "echem_n", "echem_temperature_K", "echem2_n", "echem2_ox_mM",
                                  "echem2_red_mM", "echem2_e0_V"}),
                        text);
        }
    }
    // Catches "electrodes =" with nothing behind it: the reader sees no items, finds nothing to
    // refuse and clears all counts.
    bool anyElectrodes = c.electrodes[2] || c.electrodes[3] || c.electrodes[4];
    if (!anyElectrodes) return fail(lastLine({"electrodes"}), "electrodes lists no count");
    // The single place where the caller's configuration is written.
    config = c;
    error.clear();
    return true;
}

// Opens first and examines the open descriptor, not the path, so the type and size belong to the
// very file that is read. Each way out after the open closes the descriptor. Problems with the
// file are reported as a sentence with the path; problems in its content come from the parser with
// path and line.
bool LoadSimulatorConfig(const std::string& path, SimulatorConfig& config, std::string& error) {
    auto refuse = [&](const std::string& why) {
        error = "The simulator configuration " + path + " " + why + ".";
        return false;
    };
    // Non-blocking and only a regular file: a pipe or a device under that
    // name must neither hang the start nor fill the memory.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return refuse("cannot be opened: " + std::string(std::strerror(errno)));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        const char* what = S_ISDIR(info.st_mode)                            ? "a directory"
                           : S_ISFIFO(info.st_mode)                         ? "a named pipe"
                           : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                           : S_ISSOCK(info.st_mode)                         ? "a socket"
                                                                            : "not a regular file";
        return refuse("cannot be read: it is " + std::string(what) + ", not a regular file");
    }
    const std::string tooLarge =
        "cannot be read: it is larger than " + std::to_string(MaxConfigBytes / 1024) + " KiB";
    // Turns a large file away before the buffer is allocated; one of exactly 65536 bytes is still
    // accepted.
    if (info.st_size > off_t(MaxConfigBytes)) {
        ::close(fd);
        return refuse(tooLarge);
    }
    // One byte more than allowed tells a file that grew since the fstat.
    std::string text(MaxConfigBytes + 1, '\0');
    std::size_t got = 0;
    // read may deliver less than asked for, so it is repeated until it returns 0 at the end of the
    // file or the buffer is full.
    while (got < text.size()) {
        ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0) {
            // A signal arrived before any byte was transferred; nothing is lost and the same read
            // is tried again.
            if (errno == EINTR) continue;
            // Kept aside because close may set errno itself, and the message would then give the
            // wrong reason.
            int e = errno;
            ::close(fd);
            return refuse("cannot be read: " + std::string(std::strerror(e)));
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    ::close(fd);
    // True only if the extra byte was filled, which means at least 65537 bytes were there.
    if (got > MaxConfigBytes) return refuse(tooLarge);
    // Drops the unused zero bytes of the buffer, which the parser would otherwise take as part of
    // the last line.
    text.resize(got);
    return ParseSimulatorConfig(text, path, config, error);
}

// Puts the defaults in first, whatever `config` held. An unset or empty variable is therefore a
// success with plain defaults, and `error` is not touched in that case; after a failed load
// `config` still holds the defaults.
bool SimulatorConfigFromEnvironment(SimulatorConfig& config, std::string& error) {
    const char* path = std::getenv("ORVANEX_SIMULATOR");
    config = SimulatorConfig{};
    if (!path || !*path) return true;
    return LoadSimulatorConfig(path, config, error);
}

} // namespace orvanex::sim
