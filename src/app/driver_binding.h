#pragma once
// Choosing and constructing the instrument the program talks to. Only the
// composition root (main.cpp and the subcommands it starts) binds; everything
// else is handed the Driver& it binds.

#include "driver/driver.h"

#include <memory>
#include <string>

namespace orvanex {

struct DriverBinding {
    std::shared_ptr<Driver> driver; // never null once bound
    std::string message;            // why the nothing driver was bound; empty when bound as asked
};

// The binding the environment asks for:
// - ORVANEX_INSTRUMENT (which --instrument sets) names a SCPI source-measure
//   unit by its address (acquisition/scpi/address.h), connected at once; "simulator" is
//   the built-in one; ORVANEX_SCPI_DIALECTS names a file of further
//   dialects. A unit that cannot be reached or is refused binds the
//   nothing driver;
// - ORVANEX_DRIVER names a driver library, loaded through the C ABI of
//   driver/driver_abi.h; a library that is refused binds the nothing driver;
// - otherwise the built-in simulated instrument, configured by the file that
//   ORVANEX_SIMULATOR names; a refused configuration binds the nothing driver.
// A refusal is not shown here: its text, ending in the notice that no
// instrument is connected, is the result's message.
DriverBinding BindDriverFromEnvironment();
// The same for the window, which has a choice of its own (its settings'
// line "instrument="): `configured`, when neither ORVANEX_INSTRUMENT nor
// ORVANEX_DRIVER names one; the same address forms, "simulator" too.
DriverBinding BindDriverForTheWindow(const std::string& configured);

} // namespace orvanex
