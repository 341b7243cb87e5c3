// The SCPI backend below the run: addresses as users write them, the line
// framing and bounds of a transport, and the instrument on the emulated
// unit over TCP and a pseudo-terminal, with its faults.

#include "acquisition/scpi/address.h"
#include "acquisition/scpi/dialect.h"
#include "acquisition/scpi/scpi_instrument.h"
#include "acquisition/scpi/transport.h"
#include "tests/support/scpi_emulator_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvanex::scpi {
namespace {

using orvanex::testing::ScpiEmulatorProcess;

TEST(ScpiAddress, TheFormsUsersWrite) {
    Address a;
    std::string error;
    ASSERT_TRUE(ParseAddress("scpi+tcp://lab-smu", a, error)) << error;
    EXPECT_EQ(a.kind, Address::Kind::Tcp);
    EXPECT_EQ(a.host, "lab-smu");
    // The address gives no port, so this is the default.
    EXPECT_EQ(a.port, 5025);
    ASSERT_TRUE(
        ParseAddress("scpi+tcp://10.0.0.7:5555?timeout=0.5&eol=crlf&dialect=common", a, error))
        << error;
    EXPECT_EQ(a.host, "10.0.0.7");
    EXPECT_EQ(a.port, 5555);
    // 0.5 has an exact binary form, so comparing for equality holds.
    EXPECT_EQ(a.line.timeoutSeconds, 0.5);
    EXPECT_EQ(a.line.lineEnd, "\r\n");
    EXPECT_EQ(a.dialect, "common");
    ASSERT_TRUE(ParseAddress("scpi+tcp://[::1]:6000", a, error)) << error;
    // The brackets separate the colons of an IPv6 address from the one before the port, and are
    // not part of the host.
    EXPECT_EQ(a.host, "::1");
    EXPECT_EQ(a.port, 6000);
    ASSERT_TRUE(ParseAddress(
        "scpi+serial:///dev/ttyUSB0?baud=115200&parity=even&stop=2&flow=rtscts", a, error))
        << error;
    EXPECT_EQ(a.kind, Address::Kind::Serial);
    EXPECT_EQ(a.path, "/dev/ttyUSB0");
    EXPECT_EQ(a.serial.baud, 115200);
    EXPECT_EQ(a.serial.parity, Parity::Even);
    EXPECT_EQ(a.serial.stopBits, 2);
    EXPECT_TRUE(a.serial.hardwareFlow);
}

TEST(ScpiAddress, WhatIsWrongIsNamed) {
    // Each row pairs an address with a piece of the error it must give. The ports cover zero, a
    // number above 65535 and digits followed by a letter.
    const struct {
        const char* address;
        const char* says;
    } cases[] = {
        {"tcp://host", "neither"},
        {"scpi+tcp://", "names no host"},
        {"scpi+tcp://host:0", "port"},
        {"scpi+tcp://host:99999", "port"},
        {"scpi+tcp://host:50x", "port"},
        {"scpi+tcp://[::1", "does not close"},
        {"scpi+serial://dev/ttyS0", "three slashes"},
        {"scpi+serial:///dev/ttyS0?baud=1234", "baud"},
        {"scpi+serial:///dev/ttyS0?parity=mark", "parity"},
        {"scpi+tcp://host?baud=9600", "no option \"baud\" for a TCP connection"},
        {"scpi+tcp://host?timeout=-1", "timeout"},
        {"scpi+tcp://host?timeout", "NAME=VALUE"},
        {"scpi+tcp://host?eol=nl", "eol"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        Address a;
        // New for each row, so a text left by the row before cannot satisfy the search.
        std::string error;
        EXPECT_FALSE(ParseAddress(c.address, a, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// A transport on one end of a socket pair, the test on the other.
struct Pair {
    explicit Pair(LineOptions options) {
        int fds[2];
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        // The transport gets one descriptor to work on; Pair itself closes only the other end.
        link = std::make_unique<Transport>(fds[0], options, "pair");
        peer = fds[1];
    }
    ~Pair() { ::close(peer); }
    void Say(const std::string& text) const {
        // A failed ASSERT returns from Say() only, not from the test that called it, and it
        // compiles only because Say() returns void.
        ASSERT_EQ(::write(peer, text.data(), text.size()), ssize_t(text.size()));
    }
    std::unique_ptr<Transport> link;
    int peer = -1;
};

TEST(ScpiTransport, LinesAreFramedBoundedAndWaitedForAtMostTheTimeout) {
    LineOptions options;
    // Longer than both good lines below (8 and 12 characters) and shorter than the 40 bytes sent
    // in the second block.
    options.maxLine = 16;
    options.timeoutSeconds = 0.2;
    {
        Pair p(options);
        // One write carries a whole line and the start of the next. The transport has to keep the
        // rest for the next ReadLine(), and drop the carriage return along with the newline.
        p.Say("+1.5E-01\r\n0,\"No");
        std::string line, error;
        ASSERT_TRUE(p.link->ReadLine(line, error)) << error;
        EXPECT_EQ(line, "+1.5E-01");
        p.Say(" error\"\n");
        ASSERT_TRUE(p.link->ReadLine(line, error)) << error;
        EXPECT_EQ(line, "0,\"No error\"");
        // Nothing more comes: the wait ends and the channel is given up.
        EXPECT_FALSE(p.link->ReadLine(line, error));
        EXPECT_NE(error.find("did not answer within 0.2 s"), std::string::npos) << error;
        // A transport left open after a missed answer could take the late answer for the reply to
        // the next query.
        EXPECT_FALSE(p.link->Open());
    }
    {
        Pair p(options);
        // No line end is sent, so the length alone has to end the read, with an error of its own
        // rather than the timeout's.
        p.Say(std::string(40, 'x'));
        std::string line, error;
        EXPECT_FALSE(p.link->ReadLine(line, error));
        EXPECT_NE(error.find("longer than 16 bytes"), std::string::npos) << error;
    }
    {
        // Set before the pair is built from the options. The line end counts both ways: it is
        // added to what is written and ends what is read.
        options.lineEnd = "\r";
        Pair p(options);
        std::string line, error;
        ASSERT_TRUE(p.link->WriteLine("*IDN?", error));
        char got[16] = {};
        // Five characters of the query and the carriage return. The buffer is larger and zeroed,
        // so what arrived is a terminated string for the comparison below.
        ASSERT_EQ(::read(p.peer, got, sizeof got), 6);
        EXPECT_STREQ(got, "*IDN?\r");
        p.Say("A,B\r");
        ASSERT_TRUE(p.link->ReadLine(line, error));
        EXPECT_EQ(line, "A,B");
        ::close(p.peer);
        // Keeps the destructor from closing the same number again, which by then might belong to
        // another descriptor.
        p.peer = -1;
        EXPECT_FALSE(p.link->ReadLine(line, error));
        EXPECT_NE(error.find("connection was lost"), std::string::npos) << error;
    }
}

TEST(ScpiTransport, AClosedPortAndAMissingDeviceAreRefused) {
    std::string error;
    // A port just let go: nothing listens there.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so bind picks a free one and getsockname writes its number back into addr.
    // The socket never listens, and a connection to that port is refused.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    EXPECT_FALSE(OpenTcp("127.0.0.1", ntohs(addr.sin_port), {}, error));
    EXPECT_NE(error.find("cannot connect to 127.0.0.1:"), std::string::npos) << error;
    EXPECT_FALSE(OpenSerial("/nonexistent/ttyUSB9", {}, {}, error));
    EXPECT_NE(error.find("cannot open \"/nonexistent/ttyUSB9\""), std::string::npos) << error;
    // Unlike the path above, this one can be opened, so the refusal has to come from finding that
    // it is no terminal.
    EXPECT_FALSE(OpenSerial("/dev/null", {}, {}, error));
    EXPECT_NE(error.find("is not a serial line"), std::string::npos) << error;
}

// Returns null with the reason in error, whether the address does not parse or the connection
// fails. It passes no dialects of a file; the test that needs them calls Connect() itself.
std::unique_ptr<ScpiInstrument> ConnectTo(const std::string& text, std::string& error) {
    Address a;
    if (!ParseAddress(text, a, error)) return nullptr;
    return ScpiInstrument::Connect(a, error);
}

// One reading through the driver's operations, in volts.
double Measure(Driver& d) {
    d.AdcStartConversion();
    return d.AdcRawToValue(d.AdcReadRaw());
}

TEST(ScpiInstrument, MeasuresTheResistorOverTcpAndAPseudoTerminal) {
    // Without noise and with a known resistor, each expected voltage is just current times 1000
    // ohm.
    ScpiEmulatorProcess emulator(
        {"--pty", "--ohm", "1000", "--noise-uv", "0", "--reading-ms", "0.5"});
    ASSERT_TRUE(emulator.Started());
    ASSERT_FALSE(emulator.Pty().empty());
    for (const std::string& address :
         {emulator.TcpAddress(), emulator.SerialAddress("baud=115200")}) {
        SCOPED_TRACE(address);
        std::string error;
        // Destroyed at the end of each pass, so the TCP connection is gone before the serial one
        // is opened on the same emulator.
        auto unit = ConnectTo(address, error);
        ASSERT_TRUE(unit) << error;
        EXPECT_EQ(unit->UsedDialect().name, "common");
        EXPECT_NE(unit->KvelModuleName().find("Orvanex,Emulated SMU"), std::string::npos);
        Driver& d = *unit;
        d.KvelSelectRangeFor(1e-4);
        EXPECT_EQ(d.KvelRangeFactor(), 1e-4);
        d.AdcSelectInput(SenseInput, 0.2);
        EXPECT_EQ(d.AdcRangeFullScale(SenseInput, d.AdcCurrentRange()), 0.2);
        d.KvelReset();
        d.KvelModeProgram();
        d.KvelActivate();
        d.DacOutput(0.5); // 50 µA through 1 kΩ
        // DacOutput takes a fraction of the selected range: 0.5 of 1e-4 A gives 0.05 V. The
        // tolerance, 0.2 V / 32768, is about 6 µV.
        EXPECT_NEAR(Measure(d), 0.05, 0.2 / 32768);
        // The level of 0.5 set before must no longer reach the cell, or this would still read 0.05
        // V.
        d.KvelModeClose(); // a zero-current source
        EXPECT_NEAR(Measure(d), 0, 0.2 / 32768);
        d.KvelModeProgram();
        d.DacOutput(-1.0);
        EXPECT_NEAR(Measure(d), -0.1, 0.2 / 32768);
        // Checked before the next steps, so that a fault from the steps above is not mixed up with
        // the one provoked below.
        EXPECT_FALSE(d.TakeFault()) << d.TakeFault().text;
        // Compliance at the full scale: 10 kΩ would need 1 V.
        d.KvelSelectRangeFor(1e-3);
        // The full 1e-3 A through 1000 ohm would need 1 V, five times the 0.2 V full scale, so the
        // reading has to stop at the highest count.
        d.DacOutput(1.0);
        d.AdcStartConversion();
        EXPECT_EQ(d.AdcReadRaw(), AdcHighestCount);
        // What the unit cannot do is named.
        d.KvelSetElectrodes(3);
        DriverFault f = d.TakeFault();
        EXPECT_EQ(f.operation, "KvelSetElectrodes");
        EXPECT_NE(f.text.find("2 or 4 electrodes"), std::string::npos) << f.text;
        d.KvelStandby();
    }
}

TEST(ScpiInstrument, AnUnknownUnitIsRefusedUnlessTheDialectIsNamed) {
    ScpiEmulatorProcess emulator({"--idn", "Other Maker,Model 9,123,2.0"});
    ASSERT_TRUE(emulator.Started());
    std::string error;
    EXPECT_FALSE(ConnectTo(emulator.TcpAddress(), error));
    EXPECT_NE(error.find("\"Other Maker,Model 9,123,2.0\" is not one a known SCPI dialect"),
              std::string::npos)
        << error;
    // A dialect named in the address replaces the match by identity. The identity is still read
    // from the unit, as the next check shows.
    auto unit = ConnectTo(emulator.TcpAddress("dialect=common"), error);
    ASSERT_TRUE(unit) << error;
    EXPECT_EQ(unit->Identity(), "Other Maker,Model 9,123,2.0");
    EXPECT_FALSE(ConnectTo(emulator.TcpAddress("dialect=nosuch"), error));
    EXPECT_NE(error.find("no SCPI dialect \"nosuch\" (known: common)"), std::string::npos) << error;
}

TEST(ScpiInstrument, TheUnitsFaultsBecomeTheDriversFaults) {
    const struct {
        std::vector<std::string> options;
        const char* operation;
        const char* says;
    } cases[] = {
        // The connect sets the level once; the next setting is the second.
        {{"--error-after", "2"}, "DacOutput", "the unit reports -200,\"Execution error\" after"},
        {{"--garble-after", "2"}, "AdcReadRaw", "is not a voltage"},
        {{"--drop-after", "2"}, "AdcReadRaw", "the connection was lost"},
        {{"--slow-after", "2", "--slow-ms", "2000"}, "AdcReadRaw", "did not answer within 0.3 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        // A new emulator for each row, since each row starts it with its own fault and its count
        // must begin anew.
        ScpiEmulatorProcess emulator(c.options);
        ASSERT_TRUE(emulator.Started());
        std::string error;
        // Short, so that the slow row's 2000 ms lie far beyond it and the test need not wait for
        // them. The value comes back in that row's error text.
        auto unit = ConnectTo(emulator.TcpAddress("timeout=0.3"), error);
        ASSERT_TRUE(unit) << error;
        Driver& d = *unit;
        d.KvelModeProgram();
        d.KvelActivate();
        Measure(d);
        d.DacOutput(0.1);
        Measure(d);
        // Taken once, after all steps. In the first row a measurement still follows the failed
        // DacOutput, and the fault must nevertheless name DacOutput.
        const DriverFault f = d.TakeFault();
        EXPECT_EQ(f.operation, c.operation);
        EXPECT_NE(f.text.find(c.says), std::string::npos) << f.text;
    }
}

// A unit of another maker, told in long forms and other queries.
constexpr const char* OtherMaker = "# a unit of another maker\n"
                                   "[other]\n"
                                   "identity = Other Maker,Model 9\n"
                                   "current_level = SOURCE:CURRENT:LEVEL {}\n"
                                   "voltage_compliance = SENSE:VOLTAGE:PROTECTION:LEVEL {}\n"
                                   "output_on = OUTPUT:STATE 1\n"
                                   "output_off = OUTPUT:STATE 0\n"
                                   "next_error = SYSTEM:ERROR:NEXT?\n"
                                   "read = MEASURE:VOLTAGE?\n"
                                   "current_ranges = 1e-6 1e-5 1e-4 1e-3\n"
                                   "voltage_ranges = 0.2 2\n"
                                   "nplc = 0.02\n";

TEST(ScpiDialect, AFileDescribesAnotherUnitAndItsFaultsAreNamed) {
    std::vector<Dialect> dialects;
    std::string error;
    ASSERT_TRUE(ParseDialects(OtherMaker, "lab.dialects", dialects, error)) << error;
    ASSERT_EQ(dialects.size(), 1u);
    // Refers into the vector, and its address is compared below, so dialects must not change from
    // here on; the loop further down parses into a copy.
    const Dialect& d = dialects[0];
    EXPECT_EQ(d.name, "other");
    EXPECT_EQ(d.read, "MEASURE:VOLTAGE?");
    EXPECT_EQ(d.reset, "*RST") << "what is not named is the common dialect's";
    EXPECT_EQ(d.currentRanges, (std::vector<double>{1e-6, 1e-5, 1e-4, 1e-3}));
    // The file's identity is only the beginning of this one; the serial number and version after
    // it do not prevent the match.
    EXPECT_EQ(DialectFor("Other Maker,Model 9,17,2.1", dialects), &d);
    EXPECT_EQ(DialectNamed("common", dialects), &Dialects().front());

    // Each row breaks one rule. The line numbers count from 1, and the row with nine ranges is one
    // over the limit of 8.
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"read = X?\n", "lab.dialects, line 1: \"[name]\" comes before"},
        {"[a]\nreed = X?\n", "line 2: there is no key \"reed\""},
        {"[a]\ncurrent_level = SOUR:CURR\n", "current_level takes a command with {}"},
        {"[a]\nread = READ? {}\n", "read takes a command without a value"},
        {"[a]\ncurrent_ranges = 1e-3 1e-4\n", "from the smallest to the largest"},
        {"[a]\nvoltage_ranges = 2 x\n", "\"x\" is not a full scale"},
        {"[a]\ncurrent_ranges = 1 2 3 4 5 6 7 8 9\n", "1 to 8 full scales"},
        {"[a]\n[a]\n", "line 2: the dialect \"a\" comes twice"},
        {"[a]\nnplc = 0\n", "nplc takes power-line cycles"},
        {"[a]\nidentity =\n", "identity takes a text"},
        {"[a\n", "a section is \"[name]\""},
        {"[a]\njust words\n", "\"key = value\""},
        {"# nothing\n", "lab.dialects holds no dialect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts with the one dialect read above. Some rows open a valid section before the error,
        // and that section must not be added either.
        std::vector<Dialect> kept = dialects;
        EXPECT_FALSE(ParseDialects(c.text, "lab.dialects", kept, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(kept.size(), 1u) << "a refused file changes nothing";
    }
}

TEST(ScpiDialect, TheUnitOfAFilesDialectMeasures) {
    ScpiEmulatorProcess emulator(
        {"--idn", "Other Maker,Model 9,17,2.1", "--noise-uv", "0", "--reading-ms", "0.5"});
    ASSERT_TRUE(emulator.Started());
    std::vector<Dialect> dialects;
    std::string error;
    ASSERT_TRUE(ParseDialects(OtherMaker, "lab.dialects", dialects, error)) << error;
    Address a;
    ASSERT_TRUE(ParseAddress(emulator.TcpAddress(), a, error));
    // The address names no dialect, so the one from the file has to be found through the identity
    // the emulator reports.
    auto unit = ScpiInstrument::Connect(a, error, dialects);
    ASSERT_TRUE(unit) << error;
    EXPECT_EQ(unit->UsedDialect().name, "other");
    Driver& d = *unit;
    // Ranges count from 0, so the four current ranges of the file end at 3.
    EXPECT_EQ(d.KvelLastRange(), 3);
    EXPECT_EQ(d.AdcRangeFullScale(SenseInput, d.AdcLastRange()), 2) << "up to its largest range";
    d.KvelSelectRangeFor(1e-4);
    d.AdcSelectInput(SenseInput, 0.2);
    d.KvelModeProgram();
    d.KvelActivate();
    d.DacOutput(0.25);
    // 0.25 of 1e-4 A is 25 µA. No resistor is given to this emulator, so the expected 0.025 V
    // rests on its default being 1000 ohm.
    EXPECT_NEAR(Measure(d), 0.025, 0.2 / 32768);
    EXPECT_FALSE(d.TakeFault());
}

TEST(ScpiInstrument, FourElectrodesSenseWithoutTheLeadsAndAConfiguredCellIsBehindTheUnit) {
    // 1 kΩ with 50 Ω leads: two-wire sensing reads 1.1 kΩ, four-wire 1 kΩ.
    ScpiEmulatorProcess leads(
        {"--ohm", "1000", "--lead-ohm", "50", "--noise-uv", "0", "--reading-ms", "0.5"});
    // The simulator's resistor cell of a configuration file.
    const std::string config = ::testing::TempDir() + "/scpi-cell.conf";
    // The temporary stream is destroyed at the end of this statement, so the file is complete and
    // closed before the emulator on the next line is started with it.
    std::ofstream(config) << "cell = resistor\nresistor_ohm = 470\n";
    ScpiEmulatorProcess configured({"--config", config, "--noise-uv", "0", "--reading-ms", "0.5"});
    ASSERT_TRUE(leads.Started());
    ASSERT_TRUE(configured.Started());
    const struct {
        // A reference, so that the rows share the two running emulators, which have to outlive the
        // table.
        const ScpiEmulatorProcess& emulator;
        std::uint8_t electrodes;
        // Two-wire sensing includes both leads: 1000 + 2 * 50 = 1100 ohm gives 0.11 V, four-wire
        // 0.1 V. The configured 470 ohm give 0.047 V. All stay below the 0.2 V full scale.
        double volts; // at 100 µA
    } cases[] = {{leads, 2, 0.11}, {leads, 4, 0.1}, {configured, 2, 0.047}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volts);
        std::string error;
        auto unit = ConnectTo(c.emulator.TcpAddress(), error);
        ASSERT_TRUE(unit) << error;
        Driver& d = *unit;
        d.KvelSelectRangeFor(1e-4);
        d.AdcSelectInput(SenseInput, 0.2);
        d.KvelModeProgram();
        d.KvelSetElectrodes(c.electrodes);
        d.KvelActivate();
        d.DacOutput(1.0);
        EXPECT_NEAR(Measure(d), c.volts, 0.2 / 32768);
        EXPECT_FALSE(d.TakeFault());
    }
}

} // namespace
} // namespace orvanex::scpi
