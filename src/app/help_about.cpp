#include "app/help_about.h"

#include "app/ids.h"
#include "app/main_window.h"

namespace orvanex {

HelpModule::HelpModule(MainWindow& window) {
    window.Commands().Register(ids::CmdHelpIndex, "Help index",
                               [&window] { ShowHelpIndex(window); });
    window.Commands().Register(ids::CmdAbout, "About", [&window] { ShowAbout(window); });
}

void ShowHelpIndex(MainWindow& window) {
    // A missing help file is the viewer's to report; the program goes on.
    window.Ui().ShowHelpIndex(HelpFileName);
    window.RepaintNow();
}

void ShowAbout(MainWindow& window) {
    AboutDialog about;
    window.Ui().RunModal(AboutResource, about);
    window.RepaintNow();
}

} // namespace orvanex
