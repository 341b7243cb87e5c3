#include "app/help_about.h"

#include "app/app_module.h"
#include "app/main_window.h"

namespace orvanex {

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

ORVANEX_APP_MODULE(HelpAbout) {
    window.Commands().Register(701, "Help index", [&window] { orvanex::ShowHelpIndex(window); });
    window.Commands().Register(703, "About", [&window] { orvanex::ShowAbout(window); });
}
