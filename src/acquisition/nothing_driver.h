#pragma once
// The driver bound when there is no instrument to talk to (a refused driver
// library or simulator configuration).

#include "driver/driver.h"

#include <memory>

namespace orvanex {

// Every readiness check is false, lists are empty, every other operation does
// nothing.
std::unique_ptr<Driver> CreateNothingDriver();

} // namespace orvanex
