#pragma once
// The address of a SCPI instrument as the user writes it:
//   scpi+tcp://HOST[:PORT][?OPTIONS]        (port 5025 when none is given)
//   scpi+serial:///dev/ttyUSB0[?OPTIONS]
// OPTIONS are NAME=VALUE joined by '&': timeout (seconds), eol (lf, crlf,
// cr), dialect (a name of acquisition/scpi/dialect.h, which also accepts a unit whose
// *IDN? the dialect does not know), nplc; for a serial line also baud,
// parity (none, even, odd), stop (1, 2) and flow (none, rtscts).

#include "acquisition/scpi/transport.h"

#include <optional>
#include <string>

namespace orvanex::scpi {

constexpr int DefaultTcpPort = 5025;

struct Address {
    enum class Kind { Tcp, Serial } kind = Kind::Tcp;
    std::string host; // TCP
    int port = DefaultTcpPort;
    std::string path; // serial
    SerialOptions serial;
    LineOptions line;
    std::string dialect;        // empty: chosen from *IDN?
    std::optional<double> nplc; // else the dialect's
};

// True when `text` is meant as a SCPI address at all (its scheme).
bool IsScpiAddress(const std::string& text);
// False with `error` naming what is wrong.
bool ParseAddress(const std::string& text, Address& address, std::string& error);

} // namespace orvanex::scpi
