#pragma once
// The program's one version number, as the build's project version gives it
// ("3.0.0"): --version, the journals and the packages all name this one.

namespace orvanex {

const char* ProgramVersion();

} // namespace orvanex
