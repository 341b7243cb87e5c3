// Writes the main window's graph as it looks at start-up (default method,
// default program line) with a measured-looking curve, as a PNG.
//
//   graph_screenshot OUT.png [WIDTH HEIGHT]

#include "display/graph_view.h"
#include "model/current_program.h"
#include "platform/qt/qt_surface.h"
#include "tests/display/sample_trace.h"

#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <cstdlib>

// Builds a default document with a sample trace, paints its graph into an off-screen buffer and
// saves that as a PNG. The plot rectangle is laid out and the tools are made before painting,
// because painting uses both. It returns 2 for bad arguments, 1 for a failed save and 0 otherwise.
int main(int argc, char** argv) {
    using namespace orvanex;
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s OUT.png [WIDTH HEIGHT]\n", argv[0]);
        return 2;
    }
    int width = 900, height = 600;
    if (argc == 4) {
        width = std::atoi(argv[2]);
        height = std::atoi(argv[3]);
        // Text without a leading number becomes 0 in atoi and is refused here too.
        if (width < 1 || height < 1 || width > 10000 || height > 10000) {
            std::fprintf(stderr, "%s: width and height must be 1 .. 10000 pixels\n", argv[0]);
            return 2;
        }
    }
    QGuiApplication app(argc, argv);

    Document doc;
    ResetToDefaults(doc);
    ParseAxes(doc);
    CompileProgram(doc);
    doc.Data = sample::RampTrace(1600, 16.0);

    GraphViewState view;
    view.System = QtSystemColours();
    LayoutPlotRect(view, width, height);
    CreateGraphTools(view, doc.Config.Graph);

    BackBuffer buffer;
    buffer.Resize(width, height);
    {
        // The inner block destroys the surface before Snapshot reads the buffer.
        auto surface = buffer.CreateSurface();
        PaintGraph(view, doc, *surface, WindowGraphFrame(view.PlotRect));
    }
    if (!buffer.Snapshot().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    std::printf("%s: %d x %d\n", argv[1], width, height);
    return 0;
}
