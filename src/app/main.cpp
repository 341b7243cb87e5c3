// The executable: command-line subcommands first, otherwise the window.

#include "acquisition/drivers.h"
#include "app/main_window.h"
#include "app/subcommand.h"
#include "platform/qt/qt_framework.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

int WindowMain(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("ORVANEX");

    orvanex::qt::QtFramework ui;
    for (const std::string& fault : ui.ResourceFaults())
        std::fprintf(stderr, "orvanex: %s\n", fault.c_str());

    orvanex::Driver& driver = orvanex::BoundDriver();
    orvanex::MainWindow window(ui, driver);
    std::string binding = orvanex::DriverBindingMessage();
    if (!binding.empty()) window.AddStartupNotice(binding);
    ui.Attach(&window);
    window.SetUp();

    // For start-up measurements: leave as soon as the window was first painted.
    if (std::getenv("ORVANEX_EXIT_AFTER_FIRST_PAINT")) {
        ui.OnFirstPaint([] {
            std::puts("first-paint");
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }
    ui.Show();
    int result = app.exec();
    ui.Attach(nullptr);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    return orvanex::DispatchCommandLine(argc, argv, &WindowMain);
}
