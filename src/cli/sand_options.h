#pragma once
// The options that give Sand's estimate, "--n N --area CM2 (--conc MM |
// --diffusion CM2S)", as every subcommand that analyses a curve takes them:
// declared once with their help lines, and checked with the same messages.

#include "model/sand_input.h"

#include <optional>
#include <string>

namespace orvanex {

class CommandLineOptions;

// What the four options were given, before it is checked.
struct SandWords {
    std::optional<std::string> n, area, conc, diffusion;
    bool Any() const { return n || area || conc || diffusion; }
};

// Declares --n, --area, --conc and --diffusion, in that order.
void DeclareSandOptions(CommandLineOptions& options, SandWords& words);

// `sand` from the words: not given when none is there; false with `error`
// when some are missing or not positive numbers.
bool CheckSandOptions(const SandWords& words, SandInput& sand, std::string& error);

} // namespace orvanex
