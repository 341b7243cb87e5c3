/* A driver library of a later, incompatible interface version. */
#include "driver/driver_abi.h"

int orvanex_DriverAbiVersion(void) {
    return 99;
}
