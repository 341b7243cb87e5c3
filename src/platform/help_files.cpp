/*
 * Finds a help file's index page by dropping everything up to the last slash or backslash,
 * upper-casing the rest and comparing it with two names.
 */
#include "platform/help_files.h"

#include <cctype>

namespace orvanex {

std::string HelpIndexPage(const std::string& helpFile) {
    std::string name = helpFile.substr(
        helpFile.find_last_of("/\\") == std::string::npos ? 0 : helpFile.find_last_of("/\\") + 1);
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "ORVANEX.HLP") return "index.html";
    if (name == "KVELCAL.HLP") return "calibration.html";
    return {};
}

} // namespace orvanex
