#pragma once
// The modules of the main window, in one list. Each member registers its
// commands when it is constructed, so the order below is the order they are
// installed in, after the window's own commands. The command table refuses
// a number registered twice (CommandTable::Clashes), so no module silently
// takes over another's command.

#include "app/analysis_dialog.h"
#include "app/calibration_commands.h"
#include "app/description_dialog.h"
#include "app/device_dialogs.h"
#include "app/file_commands.h"
#include "app/graph_gestures.h"
#include "app/graph_setup_command.h"
#include "app/help_about.h"
#include "app/methods.h"
#include "app/overlay_commands.h"
#include "app/parameters_dialog.h"
#include "app/print_commands.h"
#include "app/run_command.h"

#include <memory>

namespace orvanex {

class MainWindow;

struct AppModules {
    explicit AppModules(MainWindow& window);

    FileCommands files;            // 102 Open, 103 Save, 104 Save as, 107 Config write
    OverlaysModule overlays;       // 109 Add overlay, 110 Overlays
    PrintModule printing;          // 105 Page setup, 106 Print, the Print button
    RunController run;             // 201 Run
    ParametersModule parameters;   // 202 Measurement parameters
    DescriptionModule description; // 203 Description
    AnalysisModule analysis;       // 205 Analysis
    RangeModule range;             // 301, 302, 303 axes, 305 period
    MethodsModule methods;         // 501 Insert, 502 Delete, 510..519 the methods
    DeviceDialogsModule devices;   // 601 ADC input, 702 Module Info
    GraphSetupModule graphSetup;   // 602 Graph setup
    CalibrationModule calibration; // 603 Potential calibration, 604 Current calibration
    HelpModule help;               // 701 Help index, 703 About
    GesturesModule gestures;       // the graph's mouse gestures and cursor keys
};

// Installs every module into `window`, whose own commands are in its table
// already. The window keeps what is returned for as long as it lives.
std::unique_ptr<AppModules> InstallModules(MainWindow& window);

} // namespace orvanex
