/*
 * Reads the options for Sand's estimate and checks them as a set: parsing fills SandWords with
 * plain text, and CheckSandOptions then turns the words into numbers.
 */
#include "cli/sand_options.h"

#include "cli/options.h"
#include "model/units.h"
#include "model/utf8.h"

#include <cmath>

namespace orvanex {

namespace {

// A positive finite number, or a message naming the option.
bool Positive(const std::optional<std::string>& text, const char* name, double& value,
              std::string& error) {
    // An option left out passes with its value untouched; CheckSandOptions relies on this for
    // whichever of --conc and --diffusion was not given.
    if (!text) return true;
    if (!ParseNumber(*text, value) || !std::isfinite(value) || !(value > 0)) {
        error =
            std::string(name) + " needs a positive number, not \"" + TextForMessage(*text) + "\"";
        return false;
    }
    return true;
}

} // namespace

void DeclareSandOptions(CommandLineOptions& options, SandWords& words) {
    options.Value("--n", "N", words.n, "electrons per molecule, for Sand")
        .Value("--area", "CM2", words.area, "electrode area (cm^2), for Sand")
        .Value("--conc", "MM", words.conc, "concentration (mmol/L): gives D")
        .Value("--diffusion", "CM2S", words.diffusion, "diffusion coefficient (cm^2/s): gives C");
}

bool CheckSandOptions(const SandWords& words, SandInput& sand, std::string& error) {
    sand = SandInput{};
    if (!words.Any()) return true;
    // The equality holds when both or neither of --conc and --diffusion are given, so exactly one
    // gets through.
    if (!words.n || !words.area || words.conc.has_value() == words.diffusion.has_value()) {
        error = "Sand's estimate needs --n and --area with one of --conc and --diffusion";
        return false;
    }
    // Filled apart from the result, so a bad value leaves the caller with the reset input and not
    // with half of a new one.
    SandInput s;
    if (!Positive(words.n, "--n", s.n, error) || !Positive(words.area, "--area", s.area, error) ||
        !Positive(words.conc, "--conc", s.concentration, error) ||
        !Positive(words.diffusion, "--diffusion", s.diffusion, error))
        return false;
    s.given = true;
    s.concentrationGiven = words.conc.has_value();
    sand = s;
    return true;
}

} // namespace orvanex
