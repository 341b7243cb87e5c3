/*
 * Opens a TCP socket or a serial line and carries text lines over it. OpenTcp and OpenSerial
 * return a Transport that owns the descriptor, or null with the error text. WriteLine and ReadLine
 * turn the timeout into one fixed deadline and wait in poll whenever the channel can't go on. A
 * failed transfer closes the channel, so later calls fail at once. Bytes that arrive after a line
 * end stay in the buffer for the next ReadLine.
 */
#include "acquisition/scpi/transport.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace orvanex::scpi {
namespace {

using Clock = std::chrono::steady_clock;

// A negative timeout counts as 0, so the deadline is already reached and poll only checks what is
// ready now. The steady clock keeps a change of the system time from moving it.
Clock::time_point Deadline(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(std::max(seconds, 0.0)));
}

// Milliseconds left until `deadline` for poll, at least 0.
int MillisecondsLeft(Clock::time_point deadline) {
    // The cast drops fractions, so 0.9 ms left becomes 0. The result must not be negative, because
    // poll would then wait without limit, and the upper bound keeps it within an int.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : left > 1000000 ? 1000000 : int(left);
}

// Waits for `events` on fd until the deadline: 1 ready, 0 timed out, -1 error.
int WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, MillisecondsLeft(deadline));
        // A signal restarts the wait with the time still left, so repeated signals can't extend
        // the deadline.
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return r;
        // A hang-up or an error on the descriptor counts as ready too; the caller's next read,
        // write or SO_ERROR query tells which it was.
        return 1;
    }
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", s);
    return text;
}

// B0 marks a speed that isn't in the table. It must not reach cfsetospeed, where B0 means hanging
// up the line, so OpenSerial refuses it first.
speed_t SpeedOf(int baud) {
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 921600:
        return B921600;
    default:
        return B0;
    }
}

} // namespace

// Accepts what SpeedOf lists: 9600 is true, 14400 is false.
bool IsSerialSpeed(int baud) {
    return SpeedOf(baud) != B0;
}

// Takes over the descriptor, which Close or the destructor will close.
Transport::Transport(int fd, LineOptions options, std::string name)
    : fd_(fd), options_(std::move(options)), name_(std::move(name)) {}

Transport::~Transport() {
    Close();
}

void Transport::Close() {
    if (fd_ >= 0) ::close(fd_);
    // The -1 marks the channel closed, so a second Close, or the destructor after it, doesn't
    // close a number the system may have given to another file.
    fd_ = -1;
}

bool Transport::WriteLine(const std::string& text, std::string& error) {
    if (fd_ < 0) {
        error = "the connection is closed";
        return false;
    }
    const std::string message = text + options_.lineEnd;
    // Set once for the whole message, so partial sends share the timeout instead of renewing it.
    const Clock::time_point deadline = Deadline(options_.timeoutSeconds);
    std::size_t sent = 0;
    while (sent < message.size()) {
        const ssize_t n =
            ::send(fd_, message.data() + sent, message.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        // Kept at once, since later calls may overwrite errno. MSG_NOSIGNAL makes a broken
        // connection show up here as EPIPE instead of a SIGPIPE that could end the process.
        const int e = errno;
        // send works on sockets only; its ENOTSOCK is how a serial descriptor is recognised, and
        // write takes over from there.
        if (n < 0 && e == ENOTSOCK) {
            // A serial line.
            const ssize_t w = ::write(fd_, message.data() + sent, message.size() - sent);
            if (w > 0) {
                sent += std::size_t(w);
                continue;
            }
            if (w < 0 && errno != EAGAIN && errno != EINTR) {
                error = std::string("cannot send: ") + std::strerror(errno);
                Close();
                return false;
            }
        } else if (n > 0) {
            sent += std::size_t(n);
            continue;
        } else if (e != EAGAIN && e != EINTR) {
            error = e == EPIPE || e == ECONNRESET ? std::string("the connection was lost")
                                                  : std::string("cannot send: ") + std::strerror(e);
            Close();
            return false;
        }
        // Reached when the channel took nothing for now; wait for room, then send again from
        // `sent`.
        const int r = WaitFor(fd_, POLLOUT, deadline);
        if (r == 0) {
            error = "the instrument took nothing within " + Seconds(options_.timeoutSeconds);
            Close();
            return false;
        }
        if (r < 0) {
            error = std::string("cannot send: ") + std::strerror(errno);
            Close();
            return false;
        }
    }
    return true;
}

bool Transport::ReadLine(std::string& line, std::string& error) {
    if (fd_ < 0) {
        error = "the connection is closed";
        return false;
    }
    // Covers the whole line, so a unit that sends a byte now and then doesn't gain time with each
    // one.
    const Clock::time_point deadline = Deadline(options_.timeoutSeconds);
    const std::string& end = options_.lineEnd;
    for (;;) {
        // The buffer is searched before any read, because an earlier read may have brought more
        // than one line. With "1\n2\n" buffered, this call returns "1" and the next returns "2"
        // without waiting.
        const std::size_t at = buffer_.find(end);
        if (at != std::string::npos && at <= options_.maxLine) {
            line = buffer_.substr(0, at);
            buffer_.erase(0, at + end.size());
            if (end == "\n" && !line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        // Also catches a line end found too far along: with maxLine 4096, an end at 4096 passes
        // above, but one at 4097 means the buffer is longer than 4096.
        if (buffer_.size() > options_.maxLine) {
            error = "the instrument sent a line longer than " + std::to_string(options_.maxLine) +
                    " bytes";
            Close();
            return false;
        }
        const int r = WaitFor(fd_, POLLIN, deadline);
        if (r == 0) {
            error = "the instrument did not answer within " + Seconds(options_.timeoutSeconds);
            Close();
            return false;
        }
        if (r < 0) {
            error = std::string("cannot read: ") + std::strerror(errno);
            Close();
            return false;
        }
        char chunk[1024];
        const ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n > 0) {
            buffer_.append(chunk, std::size_t(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // A pseudo-terminal whose other side closed reads EIO.
            error = n == 0 || errno == EIO || errno == ECONNRESET
                        ? std::string("the connection was lost")
                        : std::string("cannot read: ") + std::strerror(errno);
            Close();
            return false;
        }
    }
}

std::unique_ptr<Transport> OpenTcp(const std::string& host, int port, const LineOptions& options,
                                   std::string& error) {
    // AF_UNSPEC asks for IPv4 and IPv6 addresses alike; they are tried in the order getaddrinfo
    // gives them.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (int r = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); r != 0) {
        error = "cannot find the host \"" + host + "\": " + ::gai_strerror(r);
        return nullptr;
    }
    const std::string name = "TCP " + host + ":" + service;
    // Stands as the message if no socket can be created for any address.
    error = "cannot connect to " + host + ":" + service;
    // One deadline is shared by all the addresses tried.
    const Clock::time_point deadline = Deadline(options.timeoutSeconds);
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        // The socket is non-blocking, so connect usually returns before it is done. It becomes
        // writable when the attempt ends, well or badly, and SO_ERROR then holds the result. The
        // outcome is put into errno for the message below.
        if (r < 0 && errno == EINPROGRESS) {
            const int w = WaitFor(fd, POLLOUT, deadline);
            int so = 0;
            socklen_t len = sizeof so;
            if (w == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so, &len) == 0 && so == 0)
                r = 0;
            else if (w == 0)
                errno = ETIMEDOUT;
            else if (w == 1)
                errno = so;
        }
        if (r == 0) {
            ::freeaddrinfo(found);
            // Queries are short and each waits for its answer.
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // Removes the text set before the loop or by an address that failed earlier.
            error.clear();
            return std::make_unique<Transport>(fd, options, name);
        }
        error = "cannot connect to " + host + ":" + service + ": " +
                (errno == ETIMEDOUT ? "no answer within " + Seconds(options.timeoutSeconds)
                                    : std::string(std::strerror(errno)));
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return nullptr;
}

std::unique_ptr<Transport> OpenSerial(const std::string& path, const SerialOptions& serial,
                                      const LineOptions& options, std::string& error) {
    const speed_t speed = SpeedOf(serial.baud);
    if (speed == B0) {
        error = "the serial line cannot run at " + std::to_string(serial.baud) + " baud";
        return nullptr;
    }
    // O_NOCTTY keeps the line from becoming the process's controlling terminal, and O_NONBLOCK
    // keeps open from waiting for a carrier.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open \"" + path + "\": " + std::strerror(errno);
        return nullptr;
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        error = "\"" + path + "\" is not a serial line: " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    ::cfmakeraw(&t);
    // CLOCAL ignores the modem status lines, which many instrument cables leave unconnected; CREAD
    // enables the receiver.
    t.c_cflag |= CLOCAL | CREAD;
    // Cleared first, because tcgetattr returned whatever an earlier user of the line had set.
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8;
    // Even parity is PARENB alone; odd parity needs PARODD as well.
    if (serial.parity != Parity::None) t.c_cflag |= PARENB;
    if (serial.parity == Parity::Odd) t.c_cflag |= PARODD;
    if (serial.stopBits == 2) t.c_cflag |= CSTOPB;
    if (serial.hardwareFlow) t.c_cflag |= CRTSCTS;
    // With both 0, read returns at once, with 0 bytes if none are there. ReadLine takes 0 for a
    // lost connection, so it must read only after poll reports data.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    // The flush that follows drops bytes queued before this set-up, so they aren't taken for the
    // first answer.
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        error = "cannot set up the serial line \"" + path + "\": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    ::tcflush(fd, TCIOFLUSH);
    return std::make_unique<Transport>(fd, options, "serial " + path);
}

} // namespace orvanex::scpi
