/*
 * Builds the set of application modules for one window, passing that window to each module's
 * constructor; the caller owns the set returned by InstallModules.
 */
#include "app/app_modules.h"

namespace orvanex {

AppModules::AppModules(MainWindow& window)
    : files(window), overlays(window), printing(window), run(window), parameters(window),
      description(window), analysis(window), range(window), methods(window), devices(window),
      graphSetup(window), calibration(window), help(window), gestures(window) {}

std::unique_ptr<AppModules> InstallModules(MainWindow& window) {
    return std::make_unique<AppModules>(window);
}

} // namespace orvanex
