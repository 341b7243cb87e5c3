#pragma once
// The help files the program opens and the page of the shipped help set
// that is each one's index.

#include <string>

namespace orvanex {

// "index.html" for ORVANEX.HLP, "calibration.html" for KVELCAL.HLP (any
// case, with or without a directory); empty for a help file not shipped.
std::string HelpIndexPage(const std::string& helpFile);

} // namespace orvanex
