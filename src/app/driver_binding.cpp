#include "app/driver_binding.h"

#include "acquisition/driver_library.h"
#include "acquisition/nothing_driver.h"
#include "acquisition/scpi/address.h"
#include "acquisition/scpi/scpi_instrument.h"
#include "model/utf8.h"
#include "simulator/instrument_lock.h"
#include "simulator/simulated_instrument.h"

#include <unistd.h>

#include <cctype>

#include <cstdlib>

namespace orvanex {

namespace {

const char* const NotConnected = " No instrument is connected: the program runs without one.";
// The refusals repeat a path, a line of the configuration or a library's
// own text as given; they are shown quoted and of bounded length.
constexpr std::size_t LongestRefusal = 500;

// The lock file's name for a unit: its address without the options, in
// characters a file name takes.
std::string UnitLockName(const scpi::Address& a) {
    std::string key =
        a.kind == scpi::Address::Kind::Tcp ? a.host + "-" + std::to_string(a.port) : a.path;
    for (char& c : key)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
    return "scpi-" + key;
}

DriverBinding BindUnit(const std::string& address) {
    auto refuse = [&](const std::string& why) {
        return DriverBinding{
            CreateNothingDriver(),
            TextForMessage("The instrument " + address + " cannot be used: " + why + ".",
                           LongestRefusal) +
                NotConnected};
    };
    scpi::Address parsed;
    std::vector<scpi::Dialect> dialects;
    std::string error;
    if (!scpi::ParseAddress(address, parsed, error)) return refuse(error);
    if (const char* file = std::getenv("ORVANEX_SCPI_DIALECTS"); file && *file)
        if (!scpi::LoadDialects(file, dialects, error)) return refuse(error);
    // One program at a time on a unit, claimed before anything is said to
    // it: connecting sets the unit up with its output off, which would
    // break off another program's run on a unit that takes two sockets.
    auto claim =
        std::make_shared<sim::InstrumentLock>(sim::DefaultLockDirectory(), UnitLockName(parsed));
    if (std::string holder = claim->Owner(); !holder.empty())
        return refuse("it is in use by " + holder);
    claim->SetOwner("orvanex (process " + std::to_string(::getpid()) + ")");
    if (!claim->HeldHere()) return refuse("another program claimed it at the same time");
    if (auto unit = scpi::ScpiInstrument::Connect(parsed, error, dialects))
        // The claim goes with the unit, after it has turned its output off.
        return {std::shared_ptr<Driver>(unit.release(),
                                        [claim](Driver* d) {
                                            delete d;
                                            claim->SetOwner("");
                                        }),
                {}};
    return refuse(error);
}

} // namespace

DriverBinding BindDriverForTheWindow(const std::string& configured) {
    const char* instrument = std::getenv("ORVANEX_INSTRUMENT");
    const char* library = std::getenv("ORVANEX_DRIVER");
    if ((!instrument || !*instrument) && (!library || !*library) && !configured.empty() &&
        configured != "simulator")
        return BindUnit(configured);
    return BindDriverFromEnvironment();
}

DriverBinding BindDriverFromEnvironment() {
    const char* notConnected = NotConnected;
    constexpr std::size_t longestRefusal = LongestRefusal;
    if (const char* address = std::getenv("ORVANEX_INSTRUMENT");
        address && *address && std::string(address) != "simulator")
        return BindUnit(address);
    if (const char* path = std::getenv("ORVANEX_DRIVER"); path && *path) {
        std::string error;
        if (auto d = LoadDriverLibrary(path, error))
            return {std::shared_ptr<Driver>(std::move(d)), {}};
        return {CreateNothingDriver(), TextForMessage(error, longestRefusal) + notConnected};
    }
    sim::SimulatorConfig config;
    std::string error;
    if (!sim::SimulatorConfigFromEnvironment(config, error))
        return {CreateNothingDriver(), TextForMessage(error, longestRefusal) + notConnected};
    return {std::make_shared<sim::SimulatedInstrument>(config), {}};
}

} // namespace orvanex
