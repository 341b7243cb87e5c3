#pragma once
// An external driver library reached through the C ABI of driver/driver_abi.h.

#include "driver/driver.h"

#include <memory>
#include <string>

namespace orvanex {

// Loads the library at `path`. It is refused when it cannot be loaded, lacks
// a function of the interface or speaks another ABI version: then the result
// is nullptr and `error` a text naming the library and what is wrong with it.
std::unique_ptr<Driver> LoadDriverLibrary(const std::string& path, std::string& error);

} // namespace orvanex
