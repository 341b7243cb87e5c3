#include "app/driver_binding.h"

#include "acquisition/driver_library.h"
#include "acquisition/nothing_driver.h"
#include "acquisition/scpi/address.h"
#include "acquisition/scpi/scpi_instrument.h"
#include "model/utf8.h"
#include "simulator/simulated_instrument.h"

#include <cstdlib>

namespace orvanex {

DriverBinding BindDriverFromEnvironment() {
    const char* notConnected = " No instrument is connected: the program runs without one.";
    // The refusals repeat a path, a line of the configuration or a library's
    // own text as given; they are shown quoted and of bounded length.
    constexpr std::size_t longestRefusal = 500;
    if (const char* address = std::getenv("ORVANEX_INSTRUMENT");
        address && *address && std::string(address) != "simulator") {
        auto refuse = [&](const std::string& why) {
            return DriverBinding{CreateNothingDriver(),
                                 TextForMessage("The instrument " + std::string(address) +
                                                    " cannot be used: " + why + ".",
                                                longestRefusal) +
                                     notConnected};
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
