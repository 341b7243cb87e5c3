/* A driver library of a later, incompatible interface version. */
#include "acquisition/driver_abi.h"

int orvanex_DriverAbiVersion(void) {
    return 99;
}
