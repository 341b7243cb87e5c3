/* A driver library that exports the version and only part of the operations. */
#include "driver/driver_abi.h"

int orvanex_DriverAbiVersion(void) {
    return ORVANEX_DRIVER_ABI_VERSION;
}
int orvanex_AdcIsReady(void) {
    return 1;
}
int orvanex_DacIsReady(void) {
    return 1;
}
int orvanex_KvelIsReady(void) {
    return 1;
}
int orvanex_TimerIsReady(void) {
    return 1;
}
