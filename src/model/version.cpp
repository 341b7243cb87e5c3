/*
 * Returns the version text fixed at compile time, "unversioned" without a definition.
 */
#include "model/version.h"

#ifndef ORVANEX_VERSION
#define ORVANEX_VERSION "unversioned"
#endif

namespace orvanex {

const char* ProgramVersion() {
    return ORVANEX_VERSION;
}

} // namespace orvanex
