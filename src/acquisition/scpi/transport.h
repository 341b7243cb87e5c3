#pragma once
// The byte channels an instrument is reached over, apart from what is said
// on them: a TCP socket or a serial line (a pseudo-terminal too), each with
// a bounded line read, line framing and timeouts. The dialect
// (acquisition/scpi/dialect.h) speaks over any of them.

#include <cstddef>
#include <memory>
#include <string>

namespace orvanex::scpi {

struct LineOptions {
    std::string lineEnd = "\n"; // ends what is sent and what is read
    std::size_t maxLine = 4096; // a longer answer is refused
    double timeoutSeconds = 2;  // for connecting, each write and each answer
};

enum class Parity { None, Even, Odd };

struct SerialOptions {
    int baud = 9600;
    Parity parity = Parity::None;
    int stopBits = 1;
    bool hardwareFlow = false; // RTS/CTS
};

// True for the speeds termios knows.
bool IsSerialSpeed(int baud);

class Transport {
public:
    explicit Transport(int fd, LineOptions options, std::string name);
    virtual ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // The text and the line end, within the timeout. False with `error` when
    // it could not be sent; the channel is closed then.
    bool WriteLine(const std::string& text, std::string& error);
    // One line without its end (a CR before an LF end is dropped too).
    // False with `error` on a timeout, a closed channel or a line longer
    // than maxLine; the channel is closed then, since what comes next could
    // belong to the answer given up.
    bool ReadLine(std::string& line, std::string& error);
    bool Open() const { return fd_ >= 0; }
    void Close();
    // "TCP 127.0.0.1:5025", "serial /dev/ttyUSB0"
    const std::string& Name() const { return name_; }
    const LineOptions& Options() const { return options_; }

private:
    int fd_;
    LineOptions options_;
    std::string name_;
    std::string buffer_;
};

// Connects within options.timeoutSeconds. Null with `error` otherwise.
std::unique_ptr<Transport> OpenTcp(const std::string& host, int port, const LineOptions& options,
                                   std::string& error);
// Opens and sets up the line (raw, 8 data bits, the given parity, stop bits
// and flow control). Null with `error` otherwise.
std::unique_ptr<Transport> OpenSerial(const std::string& path, const SerialOptions& serial,
                                      const LineOptions& options, std::string& error);

} // namespace orvanex::scpi
