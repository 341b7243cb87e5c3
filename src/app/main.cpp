// The executable, and the composition root: it binds the instrument and
// hands it to the window or to a subcommand. Subcommands first, otherwise the
// window.

#include "acquisition/realtime.h"
#include "app/app_modules.h"
#include "app/driver_binding.h"
#include "app/main_window.h"
#include "app/standard_keys.h"
#include "cli/process_signals.h"
#include "cli/subcommand.h"
#include "model/utf8.h"
#include "platform/qt/qt_framework.h"
#include "platform/qt/qt_pictures.h"
#include "platform/qt/qt_printing.h"
#include "platform/qt/qt_stop_signals.h"

#include <QApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

int WindowMain(int argc, char** argv) {
    // A data file named on the command line among Qt's options (the
    // dispatch checked them; Qt takes its own out of argv).
    orvanex::WindowArguments arguments;
    std::string ignored;
    orvanex::SplitWindowArguments(argc, argv, arguments, ignored);
    const std::string dataFile = arguments.dataFile;
    const std::vector<std::string> overlays = arguments.overlays;
    QApplication app(argc, argv);
    QApplication::setApplicationName("ORVANEX");

    orvanex::qt::QtFramework ui(orvanex::StandardKeys());
    for (const std::string& fault : ui.ResourceFaults())
        std::fprintf(stderr, "orvanex: %s\n", orvanex::TextForMessage(fault, 1000).c_str());

    // Declared before the window, so it outlives every use the window makes.
    orvanex::DriverBinding binding =
        orvanex::BindDriverForTheWindow(orvanex::qt::QtFramework::ConfiguredInstrument());
    orvanex::MainWindow window(ui, *binding.driver);
    if (!binding.message.empty()) window.AddStartupNotice(binding.message);
    ui.Attach(&window);
    window.SetUp();
    orvanex::qt::CloseOnStopSignals(*ui.Frame());
    if (!dataFile.empty()) window.Modules().files.OpenWhenShown(dataFile);
    if (!overlays.empty()) window.Modules().overlays.AddWhenShown(overlays);

    // For start-up measurements: leave as soon as the window was first painted.
    if (std::getenv("ORVANEX_EXIT_AFTER_FIRST_PAINT")) {
        ui.OnFirstPaint([] {
            std::puts("first-paint");
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    }
    // Size and position as the last start left them (none kept: the first size).
    ui.RestoreWindowPlacement();
    ui.Show();
    int result = app.exec();
    if (!ui.SaveWindowPlacement())
        std::fprintf(stderr, "orvanex: the window's size and position cannot be kept in \"%s\"\n",
                     orvanex::TextForMessage(orvanex::qt::QtFramework::PlacementFile()).c_str());
    ui.Attach(nullptr);
    return result;
}

} // namespace

int main(int argc, char** argv) {
    // Before anything loads code that the environment names.
    orvanex::GuardSchedulingRight(orvanex::StartedWithRaisedRights(), argc, argv);
    orvanex::IgnoreWriteSignals();
    // A subcommand binds the instrument only when it asks for it.
    orvanex::SubcommandContext context;
    // The printers and pictures of a subcommand, made when it asks: Qt draws
    // pages and pictures without a screen.
    int qtArgc = 3;
    char name[] = "orvanex", option[] = "-platform", platform[] = "offscreen";
    char* qtArgv[] = {name, option, platform, nullptr};
    std::unique_ptr<QGuiApplication> drawingApp;
    auto startDrawing = [&] {
        if (!drawingApp) drawingApp = std::make_unique<QGuiApplication>(qtArgc, qtArgv);
    };
    std::unique_ptr<orvanex::qt::QtPrinters> printers;
    context.SetPrinters([&]() -> orvanex::PrinterHost* {
        startDrawing();
        if (!printers) printers = std::make_unique<orvanex::qt::QtPrinters>();
        return printers.get();
    });
    std::unique_ptr<orvanex::qt::QtPictures> pictures;
    context.SetPictures([&]() -> orvanex::PictureHost* {
        startDrawing();
        if (!pictures) pictures = std::make_unique<orvanex::qt::QtPictures>();
        return pictures.get();
    });
    const int result = orvanex::DispatchCommandLine(argc, argv, context, &WindowMain);
    printers.reset();
    pictures.reset();
    return result;
}
