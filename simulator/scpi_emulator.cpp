// An emulated SCPI source-measure unit: the common dialect over TCP and a
// pseudo-terminal, with a cell model of the simulator behind it, the time a
// reading takes, an error queue, a voltage compliance, and faults injected
// on request. For the tests and for trying the program without a unit.

#include "simulator/cells.h"
#include "simulator/simulator_config.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvanex::sim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* Usage =
    "usage: orvanex_scpi_emulator [OPTIONS]\n"
    "An emulated SCPI source-measure unit. It prints \"tcp PORT\" and, with --pty,\n"
    "\"pty PATH\" on standard output once it listens, and serves until it is ended.\n"
    "  --port N          TCP port on 127.0.0.1 (0, the default: any free one)\n"
    "  --pty             also serve on a pseudo-terminal\n"
    "  --ohm R           the cell is a resistor of R ohm (default 1000)\n"
    "  --config FILE     the cell of a simulator configuration file instead\n"
    "  --lead-ohm R      each of the two leads to the cell (default 0); a two-wire\n"
    "                    reading includes both, a four-wire one (SYST:RSEN ON) none\n"
    "  --noise-uv X      white noise of a reading in microvolts (default 1)\n"
    "  --seed N          noise seed (default: from the system)\n"
    "  --reading-ms X    time of one reading (default NPLC / 50 Hz + 0.1 ms)\n"
    "  --idn TEXT        the *IDN? answer\n"
    "Faults (N counts readings, READ? answers, from 1):\n"
    "  --drop-after N    close the connection instead of answering reading N\n"
    "  --slow-after N    answer from reading N on only after --slow-ms (default 3000)\n"
    "  --garble-after N  answer reading N with a line that is no number\n"
    "  --error-after N   put an execution error in the queue after the N-th level\n"
    "                    setting (SOUR:CURR)\n"
    "With the output off a reading measures the cell without current.\n";

// Full scales in amperes here and in volts below, both ascending, because RangeOf takes the first
// one large enough: 5e-6 A lands on 1e-5.
constexpr double CurrentRanges[] = {1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1};
constexpr double VoltageRanges[] = {0.2, 2, 20};
// Sent with the sign of the voltage when a reading lies more than 5 % beyond the voltage range, so
// a client cannot take a clipped value for a measurement.
constexpr double Overflow = 9.9e37;
// Limits only an unfinished line: Serve checks it when the buffer holds no newline, so a longer
// line that arrives complete is still handled.
constexpr std::size_t MaxLine = 1024;
constexpr std::size_t QueueSize = 10;

// A zero in the four counts switches that fault off. A negative readingMs means the time follows
// from NPLC; ParseDouble refuses negative numbers, so the command line cannot ask for that value.
struct Options {
    int port = 0;
    bool pty = false;
    double ohm = 1000;
    double leadOhm = 0;
    std::string config;
    double noiseUv = 1;
    std::optional<std::uint64_t> seed;
    double readingMs = -1;
    std::string idn = "Orvanex,Emulated SMU,0,1.0";
    long dropAfter = 0, slowAfter = 0, garbleAfter = 0, errorAfter = 0;
    double slowMs = 3000;
};

// The handler does nothing but set this flag; the loop in Main waits at most 200 ms in poll before
// it looks at it again.
volatile std::sig_atomic_t ending = 0;
void OnSignal(int) {
    ending = 1;
}

// "SOURCE:CURRENT:RANGE" -> "SOUR:CURR:RANG": every node at its short form.
std::string ShortHeader(std::string header) {
    for (char& c : header)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // A leading colon only names the root, so ":SOUR:CURR" and "SOUR:CURR" have to compare equal.
    if (!header.empty() && header[0] == ':') header.erase(0, 1);
    std::string out, node;
    // The question mark is taken off before the node is shortened and put back afterwards;
    // otherwise it would be cut away with the tail of "MEASURE?".
    auto flush = [&] {
        bool query = !node.empty() && node.back() == '?';
        if (query) node.pop_back();
        // Four letters remain, or three when the fourth is a vowel: VOLTAGE gives VOLT, but LEVEL
        // becomes LEVE and then LEV. Nodes of up to four letters, such as MODE, stay whole, and so
        // do the common commands with an asterisk.
        if (node.size() > 4 && node[0] != '*') {
            node.resize(4);
            if (std::strchr("AEIOU", node[3])) node.resize(3);
        }
        out += node + (query ? "?" : "");
        node.clear();
    };
    for (char c : header) {
        if (c == ':') {
            flush();
            out += ':';
        } else {
            node += c;
        }
    }
    // No colon follows the last node, so it is still waiting here.
    flush();
    return out;
}

// The settings, error queue, fault counters and cell of the emulated unit. Main passes one object
// to both channels, so a setting made over TCP also holds for the pseudo-terminal. It runs on one
// thread and has no lock of its own.
class Unit {
public:
    explicit Unit(const Options& o) : o_(o) {
        // A configuration file takes precedence over --ohm. One that cannot be loaded ends the
        // process with status 2, before any port is opened.
        if (!o.config.empty()) {
            SimulatorConfig config;
            std::string error;
            if (!LoadSimulatorConfig(o.config, config, error)) {
                std::fprintf(stderr, "orvanex_scpi_emulator: %s\n", error.c_str());
                std::exit(2);
            }
            cell_ = MakeCell(config);
        } else {
            cell_ = std::make_unique<ResistorCell>(o.ohm);
        }
        rng_.seed(o.seed ? *o.seed : std::random_device{}());
        // The cell and the time origin must exist before Reset, which passes the first source to
        // the cell at a time counted from this origin.
        origin_ = Clock::now();
        Reset();
    }

    // Answers one line; the connection is closed when `drop` comes back true.
    std::string Handle(const std::string& line, bool& drop) {
        std::string answers;
        std::size_t start = 0;
        bool quoted = false;
        // Runs one step past the end, so that the last command, which no semicolon closes, is
        // handled like the others.
        for (std::size_t i = 0; i <= line.size(); ++i) {
            // A semicolon between double quotes belongs to the argument and does not end the
            // command.
            if (i < line.size() && line[i] == '"') quoted = !quoted;
            if (i < line.size() && (line[i] != ';' || quoted)) continue;
            std::string command = line.substr(start, i - start);
            start = i + 1;
            while (!command.empty() && std::isspace(static_cast<unsigned char>(command.front())))
                command.erase(0, 1);
            while (!command.empty() && std::isspace(static_cast<unsigned char>(command.back())))
                command.pop_back();
            if (command.empty()) continue;
            std::string answer;
            // A dropped connection abandons the rest of the line. The answers gathered so far are
            // returned, but Serve closes without sending them.
            if (!Command(command, answer, drop)) return answers;
            // Only commands that answer add to the line: "*OPC?;*CLS;SYST:ERR?" gives 1;0,"No
            // error" with a single semicolon.
            if (!answer.empty()) answers += (answers.empty() ? "" : ";") + answer;
        }
        return answers;
    }

private:
    double Now() const { return std::chrono::duration<double>(Clock::now() - origin_).count(); }

    // A full queue keeps its oldest errors and gives up the newest: the eleventh error replaces
    // the tenth entry by the overflow message, and later ones leave it so until an entry is read
    // or the queue is cleared.
    void Push(const std::string& error) {
        if (errors_.size() < QueueSize)
            errors_.push_back(error);
        else
            errors_.back() = "-350,\"Queue overflow\"";
    }

    // Restores the settings only. The error queue, the fault counters and the history of the cell
    // survive *RST, so --drop-after goes on counting across it.
    void Reset() {
        level_ = 0;
        currentRange_ = 1e-4;
        compliance_ = 20;
        voltageRange_ = 20;
        nplc_ = 1;
        output_ = false;
        fourWire_ = false;
        Apply();
    }

    // Turns the settings into one Source for the cell. Whoever changes the level, compliance,
    // output or wiring must call it, or the cell goes on with the old values; voltage range and
    // NPLC matter only to Reading.
    void Apply() {
        Source s;
        s.driving = output_;
        s.current = output_ ? level_ : 0.0;
        s.compliance = compliance_;
        // Both leads always carry the current, but only a two-wire reading sees them: with
        // --lead-ohm 5 the total is 10 ohm, and the measured part 10 or 0.
        s.seriesTotal = 2 * o_.leadOhm;
        s.seriesMeasured = fourWire_ ? 0.0 : 2 * o_.leadOhm;
        // Reading takes the cell at the computed end of its integration, which can lie slightly
        // ahead of the clock when the next command comes. The maximum keeps the cell from being
        // sent back in time.
        cell_->SetSource(std::max(Now(), lastT_), s);
    }

    // The whole text must be one finite number: "1e-3" passes, while an empty text, "1mA", "inf"
    // and "nan" fail. `value` may be overwritten even then, so callers use it only on success.
    static bool Number(const std::string& text, double& value) {
        if (text.empty()) return false;
        char* end = nullptr;
        value = std::strtod(text.c_str(), &end);
        return end && *end == 0 && std::isfinite(value);
    }

    static bool Switch(std::string text, bool& value) {
        for (char& c : text)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        // The comma expression stores the state and then returns true for "understood"; the
        // returned value is not the state of the switch.
        if (text == "ON" || text == "1") return value = true, true;
        if (text == "OFF" || text == "0") return value = false, true;
        return false;
    }

    // The smallest range holding `v`, false when none does.
    template <std::size_t N>
    static bool RangeOf(const double (&ranges)[N], double v, double& range) {
        // The small tolerance keeps a value that rounding has lifted just above a full scale in
        // that range. The sign is ignored, and zero gives the smallest range.
        for (double r : ranges)
            if (std::fabs(v) <= r * (1 + 1e-9)) return range = r, true;
        return false;
    }

    // All randomness lives in rng_: the distribution is made anew for each call and carries
    // nothing over, so a fixed seed repeats the noise for the same sequence of readings.
    double Gaussian() { return std::normal_distribution<double>(0, 1)(rng_); }

    // Takes one reading in real time and formats it. The whole emulator waits meanwhile, the other
    // channel included, since everything runs on one thread.
    std::string Reading(bool& drop) {
        ++readings_;
        // Holds for reading N and each later one, so a client that reconnects is dropped again at
        // its next reading. The garbled answer below comes only once.
        if (o_.dropAfter && readings_ >= o_.dropAfter) {
            drop = true;
            return {};
        }
        // With NPLC 1 this is 1/50 + 0.0001 s = 20.1 ms; with NPLC 0.01 it is 0.3 ms.
        const double seconds = o_.readingMs >= 0 ? o_.readingMs * 1e-3 : nplc_ / 50 + 1e-4;
        // The deadline is fixed before the cell is computed, so the time the model needs is part
        // of the reading and does not lengthen it.
        const Clock::time_point done = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(seconds));
        // The integration ends at `done`: the cell is taken there.
        const double t = std::max(lastT_, Now() + seconds);
        lastT_ = t;
        double v = cell_->Potential(t) + Gaussian() * o_.noiseUv * 1e-6;
        // On the 2 V range the limit is 2.1 V. The noise is already included, so it can tip a
        // value at the edge.
        if (std::fabs(v) > voltageRange_ * 1.05) v = v < 0 ? -Overflow : Overflow;
        std::this_thread::sleep_until(done);
        if (o_.slowAfter && readings_ >= o_.slowAfter)
            std::this_thread::sleep_for(std::chrono::duration<double>(o_.slowMs * 1e-3));
        if (o_.garbleAfter && readings_ == o_.garbleAfter) return "+1.0\x7f#E-0?";
        char text[40];
        // Nine decimals with sign and exponent: 0.1 V becomes +1.000000000E-01.
        std::snprintf(text, sizeof text, "%+.9E", v);
        return text;
    }

    // False when the connection is to be closed at once.
    bool Command(const std::string& command, std::string& answer, bool& drop) {
        std::string header = command, argument;
        if (const std::size_t space = command.find_first_of(" \t"); space != std::string::npos) {
            header = command.substr(0, space);
            argument = command.substr(space + 1);
            while (!argument.empty() && std::isspace(static_cast<unsigned char>(argument[0])))
                argument.erase(0, 1);
        }
        // Every comparison below is with the short form, so a new command must be entered here as
        // ShortHeader would leave it; a long form in the chain would never match.
        const std::string h = ShortHeader(header);
        double x = 0, range = 0;
        bool on = false;
        if (h == "*IDN?") {
            answer = o_.idn;
        } else if (h == "*RST") {
            Reset();
        } else if (h == "*CLS") {
            errors_.clear();
        } else if (h == "*OPC?") {
            // Can be answered at once, because each command is finished before Handle goes on to
            // the next.
            answer = "1";
        } else if (h == "SYST:ERR?" || h == "SYST:ERR:NEXT?") {
            if (errors_.empty()) {
                answer = "0,\"No error\"";
            } else {
                // Oldest first, and reading an error removes it: a client empties the queue by
                // asking until it gets "No error".
                answer = errors_.front();
                errors_.pop_front();
            }
        } else if (h == "SOUR:FUNC" || h == "SOUR:FUNC:MODE") {
            // The argument is shortened like a header, so CURRENT is accepted as well as CURR. Any
            // other function is an error, as the unit sources current only.
            std::string a = ShortHeader(argument);
            if (a != "CURR") Push("-224,\"Illegal parameter value\"");
        } else if (h == "SENS:FUNC") {
            std::string a = argument;
            // The function name may come in quotes: "VOLTAGE:DC" loses them and is then shortened
            // to VOLT:DC.
            a.erase(std::remove(a.begin(), a.end(), '"'), a.end());
            if (ShortHeader(a) != "VOLT" && ShortHeader(a) != "VOLT:DC")
                Push("-224,\"Illegal parameter value\"");
        } else if (h == "SOUR:CURR" || h == "SOUR:CURR:LEV") {
            // Counted before the argument is checked, so a refused level also counts towards
            // --error-after.
            ++levels_;
            if (!Number(argument, x))
                Push("-104,\"Data type error\"");
            else if (std::fabs(x) > currentRange_ * 1.05)
                Push("-222,\"Data out of range\"");
            else {
                // Up to 5 % above the range is accepted: on the 1e-4 A range 1.05e-4 A passes. A
                // refused level leaves the previous one in force.
                level_ = x;
                Apply();
            }
            // The error is queued after the level has been applied: the client sees a failure
            // although the current may have changed.
            if (o_.errorAfter && levels_ == o_.errorAfter) Push("-200,\"Execution error\"");
        } else if (h == "SOUR:CURR:RANG") {
            if (!Number(argument, x))
                Push("-104,\"Data type error\"");
            else if (!RangeOf(CurrentRanges, x, range))
                Push("-222,\"Data out of range\"");
            else {
                currentRange_ = range;
                // A level that no longer fits is set to zero, not clipped, and no error is queued:
                // 1e-3 A does not survive a change to the 1e-4 A range.
                if (std::fabs(level_) > range * 1.05) {
                    level_ = 0;
                    Apply();
                }
            }
        } else if (h == "SENS:VOLT:PROT" || h == "SENS:VOLT:PROT:LEV") {
            if (!Number(argument, x))
                Push("-104,\"Data type error\"");
            else if (!(x > 0) || x > 21)
                Push("-222,\"Data out of range\"");
            else {
                compliance_ = x;
                Apply();
            }
        } else if (h == "SENS:VOLT:RANG") {
            if (!Number(argument, x))
                Push("-104,\"Data type error\"");
            else if (!RangeOf(VoltageRanges, x, range))
                Push("-222,\"Data out of range\"");
            else
                voltageRange_ = range;
        } else if (h == "SENS:VOLT:NPLC") {
            if (!Number(argument, x))
                Push("-104,\"Data type error\"");
            else if (x < 0.01 || x > 10)
                Push("-222,\"Data out of range\"");
            else
                nplc_ = x;
        } else if (h == "OUTP" || h == "OUTP:STAT") {
            if (!Switch(argument, on))
                Push("-224,\"Illegal parameter value\"");
            else {
                // The level is kept while the output is off, since Apply merely sends zero current
                // then; switching on again drives the same level.
                output_ = on;
                Apply();
            }
        } else if (h == "SYST:RSEN") {
            if (!Switch(argument, on))
                Push("-224,\"Illegal parameter value\"");
            else {
                fourWire_ = on;
                Apply();
            }
        } else if (h == "READ?" || h == "MEAS:VOLT?" || h == "MEAS?") {
            answer = Reading(drop);
            if (drop) return false;
        } else {
            // An unknown query gets no answer line at all, only this entry in the queue, so a
            // client waiting for a reply runs into its own timeout.
            Push("-113,\"Undefined header\"");
        }
        return true;
    }

    Options o_;
    std::unique_ptr<CellModel> cell_;
    std::mt19937_64 rng_;
    Clock::time_point origin_;
    // The time at which the last reading took the cell, in seconds since origin_; neither readings
    // nor source changes may go back behind it.
    double lastT_ = 0;
    std::deque<std::string> errors_;
    double level_ = 0, currentRange_ = 1e-4, compliance_ = 20, voltageRange_ = 20, nplc_ = 1;
    bool output_ = false, fourWire_ = false;
    long readings_ = 0, levels_ = 0;
};

// One way in to the unit; an fd of -1 means nobody is connected. `in` keeps the beginning of a
// line until the rest arrives.
struct Channel {
    int fd = -1;
    bool pty = false;
    std::string in;
};

// A write may take only part of the text, so it goes on from `sent`. A temporary refusal waits up
// to a second for room and tries again; any other error gives up on the channel.
bool SendAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::write(fd, text.data() + sent, text.size() - sent);
        if (n > 0) {
            sent += std::size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
        } else {
            return false;
        }
    }
    return true;
}

// Reads what came and answers each complete line; false when it closed.
bool Serve(Unit& unit, Channel& c) {
    char chunk[4096];
    const ssize_t n = ::read(c.fd, chunk, sizeof chunk);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    c.in.append(chunk, std::size_t(n));
    // One read can bring several commands or half of one: "*OPC?\nREA" answers the first line and
    // keeps "REA" for the next call.
    for (;;) {
        const std::size_t at = c.in.find('\n');
        if (at == std::string::npos) {
            if (c.in.size() > MaxLine) c.in.clear();
            return true;
        }
        std::string line = c.in.substr(0, at);
        c.in.erase(0, at + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        bool drop = false;
        const std::string answer = unit.Handle(line, drop);
        // Checked before sending, so that the client sees the connection close without a partial
        // answer.
        if (drop) return false;
        if (!answer.empty() && !SendAll(c.fd, answer + "\n")) return false;
    }
}

bool ParseLong(const char* text, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end && *end == 0 && value >= 0;
}

// Zero passes here, because no noise and no lead resistance are valid; --ohm adds its own test for
// a positive value.
bool ParseDouble(const char* text, double& value) {
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end && *end == 0 && std::isfinite(value) && value >= 0;
}

int Main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        double x = 0;
        bool ok = true;
        if (a == "--help") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (a == "--pty") {
            o.pty = true;
            // An option without a value must be handled above the test for a missing value, and
            // must skip the extra step at the end of the loop that passes over the value.
            continue;
        } else if (!v) {
            ok = false;
        } else if (a == "--port") {
            ok = ParseLong(v, n) && n <= 65535;
            o.port = int(n);
        } else if (a == "--ohm") {
            ok = ParseDouble(v, o.ohm) && o.ohm > 0;
        } else if (a == "--lead-ohm") {
            ok = ParseDouble(v, o.leadOhm);
        } else if (a == "--config") {
            o.config = v;
        } else if (a == "--noise-uv") {
            ok = ParseDouble(v, o.noiseUv);
        } else if (a == "--seed") {
            ok = ParseLong(v, n);
            o.seed = std::uint64_t(n);
        } else if (a == "--reading-ms") {
            ok = ParseDouble(v, o.readingMs);
        } else if (a == "--idn") {
            o.idn = v;
        } else if (a == "--drop-after") {
            ok = ParseLong(v, o.dropAfter);
        } else if (a == "--slow-after") {
            ok = ParseLong(v, o.slowAfter);
        } else if (a == "--slow-ms") {
            ok = ParseDouble(v, o.slowMs);
        } else if (a == "--garble-after") {
            ok = ParseLong(v, o.garbleAfter);
        } else if (a == "--error-after") {
            ok = ParseLong(v, o.errorAfter);
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "orvanex_scpi_emulator: %s %s is refused\n%s", a.c_str(),
                         v ? v : "(no value)", Usage);
            return 2;
        }
        (void)x;
        ++i;
    }
    Unit unit(o);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    // Writing to a client that has gone would otherwise end the process; now write fails and
    // SendAll returns false.
    std::signal(SIGPIPE, SIG_IGN);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(o.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 4) != 0) {
        std::fprintf(stderr, "orvanex_scpi_emulator: cannot listen on port %d: %s\n", o.port,
                     std::strerror(errno));
        return 1;
    }
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    // With port 0 the system has chosen the port at bind; getsockname has read it back into addr,
    // so the real number is printed.
    std::printf("tcp %d\n", ntohs(addr.sin_port));

    Channel tcp, pty;
    int ptySlave = -1;
    if (o.pty) {
        pty.fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (pty.fd < 0 || ::grantpt(pty.fd) != 0 || ::unlockpt(pty.fd) != 0) {
            std::fprintf(stderr, "orvanex_scpi_emulator: no pseudo-terminal: %s\n",
                         std::strerror(errno));
            return 1;
        }
        pty.pty = true;
        const char* name = ::ptsname(pty.fd);
        // Held open here, so the terminal never hangs up between clients,
        // and raw from the start, so nothing is echoed before a client sets it.
        ptySlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        ::tcgetattr(ptySlave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(ptySlave, TCSANOW, &t);
        std::printf("pty %s\n", name);
    }
    // Standard output is buffered when it goes to a pipe; without the flush a program that started
    // the emulator would wait in vain for the port.
    std::fflush(stdout);

    while (!ending) {
        std::vector<pollfd> fds;
        // The first slot is the listener or its one client, never both: a second client waits in
        // the backlog until the first has gone.
        fds.push_back({tcp.fd >= 0 ? tcp.fd : listener, POLLIN, 0});
        if (pty.fd >= 0) fds.push_back({pty.fd, POLLIN, 0});
        // A timeout and an interruption by a signal both lead back to the test of `ending`.
        if (::poll(fds.data(), fds.size(), 200) <= 0) continue;
        if (fds[0].revents) {
            if (tcp.fd < 0) {
                tcp.fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (tcp.fd >= 0) ::setsockopt(tcp.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                // An unfinished line of the previous client must not become the start of this
                // one's first command.
                tcp.in.clear();
            } else if (!Serve(unit, tcp)) {
                ::close(tcp.fd);
                tcp.fd = -1;
            }
        }
        if (pty.fd >= 0 && fds.size() > 1 && fds[1].revents && !Serve(unit, pty)) {
            // A dropped serial line: what was under way is lost, the line stays.
            pty.in.clear();
            ::tcflush(ptySlave, TCIOFLUSH);
        }
    }
    if (tcp.fd >= 0) ::close(tcp.fd);
    if (ptySlave >= 0) ::close(ptySlave);
    if (pty.fd >= 0) ::close(pty.fd);
    ::close(listener);
    return 0;
}

} // namespace
} // namespace orvanex::sim

int main(int argc, char** argv) {
    return orvanex::sim::Main(argc, argv);
}
