#pragma once
// The Help menu's own commands: the help index (701, key F1) and the About
// box (703).

#include "platform/dialog_host.h"

namespace orvanex {

class MainWindow;

constexpr const char* HelpFileName = "ORVANEX.HLP";
constexpr const char* AboutResource = "ABOUT";

// The About box: texts and icons live in the resource; OK or Escape closes it.
class AboutDialog : public Dialog {};

// The module: commands 701 and 703.
struct HelpModule {
    explicit HelpModule(MainWindow& window);
};

void ShowHelpIndex(MainWindow& window);
void ShowAbout(MainWindow& window);

} // namespace orvanex
