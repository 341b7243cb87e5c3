#pragma once
// Command 602, "Graph setup": the graph setup dialog on the document's graph
// style, then new drawing tools and a repaint.

namespace orvanex {

class MainWindow;

// The dialog, then DeleteGraphTools, CreateGraphTools and RepaintNow, after
// Cancel too.
void GraphSetupCommand(MainWindow& window);

// The module: command 602.
struct GraphSetupModule {
    explicit GraphSetupModule(MainWindow& window);
};

} // namespace orvanex
