#pragma once
// "orvanex plot DATA.orx [--overlay A.orx ...] --png OUT.png|--svg OUT.svg|
// --pdf OUT.pdf [--size WxH] [--dpi N]": the window's graph of a data file as a picture, drawn by
// the window's own graph code, without a display. The configuration file of the current directory
// gives the graph's style, as it does to the window that opens the file at start.

#include "platform/picture_host.h"

#include <cstdio>
#include <string>
#include <vector>

namespace orvanex {

class SubcommandContext;

constexpr int PlotExitOk = 0;
constexpr int PlotExitFileError = 1; // the data file unreadable, or the picture not written
constexpr int PlotExitRefused = 2;   // a bad option, value or output; nothing written

// The bounds of --size (logical pixels) and --dpi, and of a PNG's pixels.
constexpr int PlotMinWidth = 160;  // the layout's narrowest plot frame
constexpr int PlotMinHeight = 105; // and its lowest
constexpr int PlotMaxSide = 8000;
constexpr int PlotMinDpi = 24;
constexpr int PlotMaxDpi = 2400;
constexpr int PlotMaxDeviceSide = 16384;
constexpr long long PlotMaxDevicePixels = 64LL * 1000 * 1000;

struct PlotArguments {
    bool help = false;
    std::string dataFile;
    PictureFormat format = PictureFormat::Png;
    std::string output; // "-": the standard output
    PixelSize size = WindowClientSize;
    int dotsPerInch = LogicalDotsPerInch;
    std::vector<std::string> overlays; // drawn under the measurement
    int alignEdge = 0;                 // 0: each at its own t = 0
};

// The words after "plot". False with `error` on a usage fault, a value out
// of bounds, or an output that cannot be written (the data file itself, a
// directory, a device or a pipe, a missing or read-only directory, the
// standard output when it is a terminal); nothing is read then.
bool ParsePlotArguments(const std::vector<std::string>& words, PlotArguments& args,
                        std::string& error);

extern const char* const PlotUsageText;

// The subcommand: `argv[0]` is "plot". The pictures come from `context`.
int PlotSubcommand(int argc, char** argv, SubcommandContext& context, std::FILE* out = stdout,
                   std::FILE* err = stderr);

} // namespace orvanex
