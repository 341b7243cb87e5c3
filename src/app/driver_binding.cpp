#include "app/driver_binding.h"

#include "acquisition/driver_library.h"
#include "acquisition/nothing_driver.h"
#include "acquisition/scpi/address.h"
#include "acquisition/scpi/scpi_instrument.h"
#include "model/utf8.h"
#include "simulator/simulated_instrument.h"

#include <cstdlib>

namespace orvanex {

namespace {

const char* const NotConnected = " No instrument is connected: the program runs without one.";
// The refusals repeat a path, a line of the configuration or a library's
// own text as given; they are shown quoted and of bounded length.
constexpr std::size_t LongestRefusal = 500;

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
    if (auto unit = scpi::ScpiInstrument::Connect(parsed, error, dialects))
        return {std::shared_ptr<Driver>(std::move(unit)), {}};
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
