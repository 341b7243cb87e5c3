#pragma once
// Self-registration of the application's modules. A file in src/app adds its
// commands to the main window with
//
//   ORVANEX_APP_MODULE(Methods) {
//       window.Commands().Register(501, "Insert method", [&window] { InsertMethod(window); });
//   }
//
// The block runs once for every MainWindow, when it is constructed, after
// the window's own commands are in the table (so a module may replace one).
// orvanex_app is an object library, so no module's registration is dropped
// by the linker.

#include <vector>

namespace orvanex {

class MainWindow;

using AppModuleInstaller = void (*)(MainWindow& window);

struct AppModule {
    const char* name;
    AppModuleInstaller install;
};

// In registration order (which follows the link order, not a fixed one).
std::vector<AppModule>& AppModules();

struct AppModuleRegistration {
    AppModuleRegistration(const char* name, AppModuleInstaller install) {
        AppModules().push_back(AppModule{name, install});
    }
};

} // namespace orvanex

#define ORVANEX_APP_MODULE(Name)                                                                   \
    static void OrvanexInstall_##Name(::orvanex::MainWindow& window);                              \
    static const ::orvanex::AppModuleRegistration orvanexModule_##Name(#Name,                      \
                                                                       &OrvanexInstall_##Name);    \
    static void OrvanexInstall_##Name([[maybe_unused]] ::orvanex::MainWindow& window)
