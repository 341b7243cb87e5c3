#include "app/graph_setup_command.h"

#include "app/ids.h"
#include "app/main_window.h"
#include "display/graph_setup.h"

namespace orvanex {

void GraphSetupCommand(MainWindow& window) {
    EditGraphStyle(window.Ui(), window.Doc().Config.Graph);
    // The window draws with its tools, not with the style: they are made
    // anew and the graph repainted whatever the dialog ended with.
    window.Graph().DeleteGraphTools();
    window.Graph().CreateGraphTools();
    window.RepaintNow();
}

GraphSetupModule::GraphSetupModule(MainWindow& window) {
    window.Commands().Register(ids::CmdGraphSetup, "Graph setup",
                               [&window] { GraphSetupCommand(window); });
}

} // namespace orvanex
