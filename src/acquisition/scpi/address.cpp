#include "acquisition/scpi/address.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace orvanex::scpi {
namespace {

constexpr const char* TcpScheme = "scpi+tcp://";
constexpr const char* SerialScheme = "scpi+serial://";

bool StartsWith(const std::string& s, const char* prefix) {
    // Searching backwards from position 0 can match only at the start, so the rest of the text is
    // not scanned.
    return s.rfind(prefix, 0) == 0;
}

// Nine digits at most, so even 999999999 fits a 32-bit long and strtol cannot overflow. The digit
// check also keeps out the signs and blanks that strtol would accept.
bool WholeNumber(const std::string& s, long low, long high, long& value) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    value = std::strtol(s.c_str(), nullptr, 10);
    return value >= low && value <= high;
}

bool PositiveReal(const std::string& s, double high, double& value) {
    if (s.empty()) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it. With the checks below, "2x" fails on
    // the leftover text, "inf" and "nan" on isfinite, and "1e999" on errno.
    errno = 0;
    value = std::strtod(s.c_str(), &end);
    return errno == 0 && end && *end == 0 && std::isfinite(value) && value > 0 && value <= high;
}

// Writes straight into `a`, so a repeated option overrides the earlier one: "timeout=1&timeout=5"
// leaves 5.
bool Option(const std::string& name, const std::string& value, Address& a, std::string& error) {
    // The serial options are tested together with this flag, so "baud" on a TCP address falls
    // through to the last branch and is reported as unknown there.
    const bool serial = a.kind == Address::Kind::Serial;
    long n = 0;
    double x = 0;
    if (name == "timeout") {
        if (!PositiveReal(value, 3600, x)) {
            error = "timeout takes seconds above 0 and up to 3600, not \"" + value + "\"";
            return false;
        }
        a.line.timeoutSeconds = x;
    } else if (name == "eol") {
        if (value == "lf")
            a.line.lineEnd = "\n";
        else if (value == "crlf")
            a.line.lineEnd = "\r\n";
        else if (value == "cr")
            a.line.lineEnd = "\r";
        else {
            error = "eol takes lf, crlf or cr, not \"" + value + "\"";
            return false;
        }
    } else if (name == "dialect") {
        if (value.empty()) {
            error = "dialect takes a name";
            return false;
        }
        a.dialect = value;
    } else if (name == "nplc") {
        if (!PositiveReal(value, 100, x)) {
            error = "nplc takes power-line cycles above 0 and up to 100, not \"" + value + "\"";
            return false;
        }
        a.nplc = x;
    } else if (serial && name == "baud") {
        if (!WholeNumber(value, 1, 4000000, n) || !IsSerialSpeed(int(n))) {
            error = "baud takes a speed of the serial line (1200 to 921600), not \"" + value + "\"";
            return false;
        }
        a.serial.baud = int(n);
    } else if (serial && name == "parity") {
        if (value == "none")
            a.serial.parity = Parity::None;
        else if (value == "even")
            a.serial.parity = Parity::Even;
        else if (value == "odd")
            a.serial.parity = Parity::Odd;
        else {
            error = "parity takes none, even or odd, not \"" + value + "\"";
            return false;
        }
    } else if (serial && name == "stop") {
        if (!WholeNumber(value, 1, 2, n)) {
            error = "stop takes 1 or 2, not \"" + value + "\"";
            return false;
        }
        a.serial.stopBits = int(n);
    } else if (serial && name == "flow") {
        if (value != "none" && value != "rtscts") {
            error = "flow takes none or rtscts, not \"" + value + "\"";
            return false;
        }
        a.serial.hardwareFlow = value == "rtscts";
    } else {
        error = "there is no option \"" + name + "\" for " +
                (serial ? "a serial line" : "a TCP connection");
        return false;
    }
    return true;
}

} // namespace

bool IsScpiAddress(const std::string& text) {
    return StartsWith(text, "scpi+");
}

bool ParseAddress(const std::string& text, Address& address, std::string& error) {
    Address a;
    std::string rest;
    if (StartsWith(text, TcpScheme)) {
        a.kind = Address::Kind::Tcp;
        rest = text.substr(std::string(TcpScheme).size());
    } else if (StartsWith(text, SerialScheme)) {
        a.kind = Address::Kind::Serial;
        rest = text.substr(std::string(SerialScheme).size());
    } else {
        error = "the address \"" + text +
                "\" is neither scpi+tcp://HOST[:PORT] nor scpi+serial:///DEVICE";
        return false;
    }
    std::string options;
    // Done before the host is read, so that a ':' or '/' inside an option is not taken for part of
    // the address.
    if (const std::size_t q = rest.find('?'); q != std::string::npos) {
        options = rest.substr(q + 1);
        rest.erase(q);
    }
    if (a.kind == Address::Kind::Tcp) {
        std::string port;
        // Brackets keep the colons of an IPv6 address apart from the port's: "[::1]:5025" gives
        // host "::1" and port "5025".
        if (!rest.empty() && rest[0] == '[') {
            const std::size_t close = rest.find(']');
            if (close == std::string::npos) {
                error = "the address \"" + text + "\" opens a '[' it does not close";
                return false;
            }
            a.host = rest.substr(1, close - 1);
            std::string after = rest.substr(close + 1);
            if (!after.empty() && after[0] != ':') {
                error = "the address \"" + text + "\" has something after the host's ']'";
                return false;
            }
            if (!after.empty()) port = after.substr(1);
            // An empty `port` means none was given. A colon with nothing after it is marked with
            // ":", which is no number and so fails the port check below.
            if (after == ":") port = ":";
        } else if (const std::size_t colon = rest.find(':'); colon != std::string::npos) {
            // Splits at the first colon, so an IPv6 address without brackets fails: "::1" leaves
            // the host empty, and "fe80::1" gives the port ":1".
            a.host = rest.substr(0, colon);
            port = rest.substr(colon + 1);
            if (port.empty()) port = ":";
        } else {
            a.host = rest;
        }
        if (!a.host.empty() && a.host.back() == '/') a.host.pop_back();
        if (a.host.empty() || a.host.find('/') != std::string::npos) {
            error = "the address \"" + text + "\" names no host (scpi+tcp://HOST[:PORT])";
            return false;
        }
        long n = 0;
        if (!port.empty() && !WholeNumber(port, 1, 65535, n)) {
            error = "the port of \"" + text + "\" is not a number from 1 to 65535";
            return false;
        }
        // Without a port in the text, the Address keeps its default.
        if (!port.empty()) a.port = int(n);
    } else {
        // Two slashes belong to the scheme and the third begins the absolute path.
        if (rest.empty() || rest[0] != '/') {
            error = "the address \"" + text +
                    "\" names no device file (scpi+serial:///dev/ttyUSB0: three slashes)";
            return false;
        }
        a.path = rest;
    }
    std::size_t start = 0;
    // `start` may equal the size, so a trailing '&' yields an empty item and is reported:
    // "nplc=1&" has size 7 and a second pass at 7. After the last item `start` is size + 1, which
    // ends the loop. A lone '?' leaves no options and is accepted.
    while (!options.empty() && start <= options.size()) {
        std::size_t amp = options.find('&', start);
        if (amp == std::string::npos) amp = options.size();
        const std::string item = options.substr(start, amp - start);
        // Splits at the first '=', so a value may itself contain one.
        const std::size_t eq = item.find('=');
        if (eq == std::string::npos) {
            error = "the option \"" + item + "\" of \"" + text + "\" is not NAME=VALUE";
            return false;
        }
        if (!Option(item.substr(0, eq), item.substr(eq + 1), a, error)) {
            error = "the address \"" + text + "\": " + error;
            return false;
        }
        start = amp + 1;
    }
    address = std::move(a);
    return true;
}

} // namespace orvanex::scpi
