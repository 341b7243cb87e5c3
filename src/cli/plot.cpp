/*
 * Draws a saved measurement as a PNG, SVG or PDF without opening a window. ParsePlotArguments
 * checks the words and the output's name before any measurement is read. PlotSubcommand then loads
 * the data file and its overlays into one Document, has the PictureHost draw it into memory and
 * writes the bytes to a file or the standard output. Since the whole picture is in memory before
 * its first byte is written, a failure to read or draw leaves an existing output file as it was.
 * Refused words return PlotExitRefused; faults in reading, drawing or writing return
 * PlotExitFileError.
 */
#include "cli/plot.h"

#include "app/startup.h"
#include "app/window_picture.h"
#include "cli/options.h"
#include "cli/subcommand.h"
#include "files/data_file.h"
#include "files/file_checks.h"
#include "files/file_io.h"
#include "files/paths.h"
#include "model/calibration_table.h"
#include "model/overlays.h"
#include "model/utf8.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace orvanex {

namespace {

constexpr const char* Prefix = "orvanex plot: ";

const char* const PlotHelpHead =
    "\n"
    "Draws the graph of a data file as the window shows it after opening the\n"
    "file at start: the same axes, labels, colours, program line and marks, with\n"
    "the graph style of orvanex.ini in the current directory (or the default\n"
    "style), in the potential vs time display. No display is needed.\n"
    "\n";
const char* const PlotHelpTail =
    "\n"
    "OUT \"-\" writes the picture to the standard output when it is no terminal.\n"
    "A PNG at 96 dpi holds the pixels of the window's graph at that size.\n"
    "\n"
    "Exit status: 0 written, 1 the data file cannot be read or the picture\n"
    "cannot be written (a previous file is kept), 2 a bad option, value or output\n"
    "file (nothing written); 141 the reader of the standard output closed it\n"
    "early, which is not told.\n";

// The option values as raw text, before they are checked. Keeping them optional tells "not given"
// from "given but empty", which get different messages for the three outputs.
struct PlotWords {
    std::optional<std::string> png, svg, pdf, size, dpi, align;
    std::vector<std::string> files;
};

// The help flag goes straight into `args`; all other words go into `w` for ParsePlotArguments to
// check. --overlay is declared with Word, as a help line only, because it takes any number of
// files and is picked out before Parse runs. Both targets must outlive that call.
void DeclarePlotOptions(CommandLineOptions& options, PlotArguments& args, PlotWords& w) {
    options
        .Value("--png", "OUT.png", w.png,
               "write the graph as a PNG picture; an existing file is\n"
               "replaced only by a complete one")
        .Value("--svg", "OUT.svg", w.svg, "write it as an SVG drawing")
        .Value("--pdf", "OUT.pdf", w.pdf, "write it as a PDF page of the picture's size")
        .Value("--size", "WxH", w.size,
               "the window's client size to draw, in logical pixels\n"
               "(default 1000x661, the window's first size; from\n"
               "160x105 to 8000x8000)")
        .Value("--dpi", "N", w.dpi,
               "device pixels per inch of a PNG, the resolution of a\n"
               "PDF (default 96: a pixel for each logical pixel;\n"
               "from 24 to 2400)")
        .Word("--overlay A.orx ...", "saved measurements drawn under it, each in a colour of\n"
                                     "its own with a legend, as File > Add overlay does (at\n"
                                     "most 8; every data file up to the next option)")
        .Value("--align-edge", "N", w.align,
               "shift each overlay so that its N-th step edge lies on\n"
               "the measurement's (default: each at its own t = 0)");
    // Alias belongs to the option declared last, so it has to follow HelpFlag directly.
    options.HelpFlag("--help", args.help, "show this text").Alias("-h").Positionals(w.files);
}

std::string PlotHelp() {
    CommandLineOptions options;
    PlotArguments unusedArguments;
    PlotWords unusedWords;
    DeclarePlotOptions(options, unusedArguments, unusedWords);
    return std::string("usage: orvanex plot DATA.orx (--png OUT.png | --svg OUT.svg | --pdf "
                       "OUT.pdf)\n"
                       "         [--size WxH] [--dpi N] [--overlay A.orx ... [--align-edge N]]\n") +
           PlotHelpHead + options.HelpLines(20) + PlotHelpTail;
}

// Has to be defined before PlotUsageText, which points into it.
const std::string PlotHelpText = PlotHelp();

// A whole number of digits only, within int.
bool WholeNumber(std::string_view text, int& value) {
    // from_chars would accept a minus sign, so the first character must be a digit. The test below
    // also wants the whole text used and no overflow: "12a" stops at the "a" and is refused, as is
    // a number beyond int. `value` may be changed even then, as "12a" leaves 12 in it.
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
    return fault == std::errc{} && end == text.data() + text.size();
}

// Splits at the first "x" of either case: "1000x661" gives 1000 and 661, while "100x200x3" fails
// because "200x3" is no whole number. The parts go into a local first, so `size` keeps its old
// value on a refusal.
bool ParseSize(const std::string& text, PixelSize& size, std::string& error) {
    const std::size_t x = text.find_first_of("xX");
    PixelSize s;
    // The test for a missing "x" must come first: npos + 1 wraps to 0, and the second part would
    // then be the whole text.
    if (x == std::string::npos || !WholeNumber(std::string_view(text).substr(0, x), s.width) ||
        !WholeNumber(std::string_view(text).substr(x + 1), s.height)) {
        error = "--size \"" + TextForMessage(text) + "\" is no size: give WxH, as 1000x661";
        return false;
    }
    if (s.width < PlotMinWidth || s.width > PlotMaxSide || s.height < PlotMinHeight ||
        s.height > PlotMaxSide) {
        // No quotes are needed round the text here, as it has already proved to be digits and one
        // "x".
        error = "--size " + TextForMessage(text) + " is out of bounds: from " +
                std::to_string(PlotMinWidth) + "x" + std::to_string(PlotMinHeight) + " to " +
                std::to_string(PlotMaxSide) + "x" + std::to_string(PlotMaxSide);
        return false;
    }
    size = s;
    return true;
}

// The range is checked before `dpi` is set, so a refused value leaves the default in place.
bool ParseDpi(const std::string& text, int& dpi, std::string& error) {
    int value = 0;
    if (!WholeNumber(text, value) || value < PlotMinDpi || value > PlotMaxDpi) {
        error = "--dpi \"" + TextForMessage(text) + "\" is not a whole number from " +
                std::to_string(PlotMinDpi) + " to " + std::to_string(PlotMaxDpi);
        return false;
    }
    dpi = value;
    return true;
}

// The PNG's pixels: each logical pixel dpi / 96 of them on a side.
PixelSize DevicePixels(const PlotArguments& args) {
    // The division is done in double, as whole numbers would lose the fraction: 120 dpi gives
    // 1.25, so 1000x661 becomes 1250x826, the height rounded from 826.25.
    const double ratio = double(args.dotsPerInch) / LogicalDotsPerInch;
    return {int(std::lround(args.size.width * ratio)), int(std::lround(args.size.height * ratio))};
}

// The switch has no default, so a compiler can warn when a new format is not handled. Png leaves
// the switch for the last return, which also gives the function a value on every path.
const char* OptionOf(PictureFormat format) {
    switch (format) {
    case PictureFormat::Svg:
        return "--svg";
    case PictureFormat::Pdf:
        return "--pdf";
    case PictureFormat::Png:
        break;
    }
    return "--png";
}

} // namespace

const char* const PlotUsageText = PlotHelpText.c_str();

bool ParsePlotArguments(const std::vector<std::string>& allWords, PlotArguments& args,
                        std::string& error) {
    // The overlays first: one or more files after their option.
    std::vector<std::string> words;
    // Takes --overlay and its files out of the words and leaves the rest in order for Parse. A run
    // of files ends at an empty word or one that starts with "-". In "--overlay a.orx b.orx --png
    // p.png" two overlays are taken; a data file written straight after b.orx would be taken as a
    // third. The option may be repeated, and its files add up.
    for (std::size_t k = 0; k < allWords.size(); ++k) {
        if (allWords[k] != "--overlay") {
            words.push_back(allWords[k]);
            continue;
        }
        const std::size_t before = args.overlays.size();
        while (k + 1 < allWords.size() && !allWords[k + 1].empty() && allWords[k + 1][0] != '-')
            args.overlays.push_back(allWords[++k]);
        // Compared with the count before this option, not with zero, so a second --overlay without
        // files is refused even when the first had some.
        if (args.overlays.size() == before) {
            error = "--overlay needs one or more data files";
            return false;
        }
    }
    if (args.overlays.size() > MaxOverlays) {
        error = "at most " + std::to_string(MaxOverlays) + " overlays, not " +
                std::to_string(args.overlays.size());
        return false;
    }
    PlotWords given;
    CommandLineOptions options;
    DeclarePlotOptions(options, args, given);
    if (!options.Parse(words, error)) return false;
    // Help wins over the checks that follow, so "--help" works without a data file or an output.
    // The remaining fields of `args` are then not filled in, and the caller must look at `help`
    // first.
    if (args.help) return true;
    if (given.files.size() > 1) {
        error = "one data file only";
        return false;
    }
    if (given.files.empty() || given.files[0].empty()) {
        error = "no data file given";
        return false;
    }
    int outputs = 0;
    for (const auto& [value, format] :
         {std::pair{&given.png, PictureFormat::Png}, std::pair{&given.svg, PictureFormat::Svg},
          std::pair{&given.pdf, PictureFormat::Pdf}}) {
        // Tests whether the option was given, not whether its text is empty: "--png ''" counts as
        // an output and is refused further down as naming nothing. If several are given the last
        // one stays in `args`, which does no harm since the count is refused next.
        if (!*value) continue;
        ++outputs;
        args.format = format;
        args.output = **value;
    }
    if (outputs == 0) {
        error = "no picture asked for: give --png, --svg or --pdf";
        return false;
    }
    if (outputs > 1) {
        error = "one picture at a time: --png, --svg and --pdf exclude each other";
        return false;
    }
    const char* option = OptionOf(args.format);
    if (args.output.empty()) {
        error = std::string(option) + " names nothing";
        return false;
    }
    if (given.size && !ParseSize(*given.size, args.size, error)) return false;
    if (given.align) {
        // Edges count from 1, so 0 is refused along with text that is no number.
        if (!WholeNumber(*given.align, args.alignEdge) || args.alignEdge < 1) {
            error = "--align-edge \"" + TextForMessage(*given.align) +
                    "\" is no step edge: a whole number from 1";
            return false;
        }
        if (args.overlays.empty()) {
            error = "--align-edge goes with --overlay";
            return false;
        }
    }
    if (given.dpi) {
        // Refused even when the number itself is fine, so that the user does not believe it had an
        // effect on the drawing.
        if (args.format == PictureFormat::Svg) {
            error = "--dpi goes with --png or --pdf: an SVG drawing has no pixels";
            return false;
        }
        if (!ParseDpi(*given.dpi, args.dotsPerInch, error)) return false;
    }
    // Needs the final size and dpi, so it follows both. Each may be within its own bounds and the
    // product still too large: 8000 pixels at 2400 dpi would be 200000 on a side.
    if (args.format == PictureFormat::Png) {
        const PixelSize device = DevicePixels(args);
        // 1LL makes the product long long before it is multiplied; two large sides would overflow
        // int.
        if (device.width > PlotMaxDeviceSide || device.height > PlotMaxDeviceSide ||
            1LL * device.width * device.height > PlotMaxDevicePixels) {
            error = "a PNG of " + std::to_string(device.width) + " x " +
                    std::to_string(device.height) + " pixels is too large: at most " +
                    std::to_string(PlotMaxDeviceSide) + " on a side and " +
                    std::to_string(PlotMaxDevicePixels / 1000000) +
                    " million in all (a smaller --size or --dpi)";
            return false;
        }
    }
    args.dataFile = given.files[0];
    // The standard output has no path, so the file checks below are passed over. Whether it is a
    // terminal is for PlotSubcommand to test, as it holds the stream.
    if (args.output == "-") return true;
    // Checked before anything is drawn, because writing the picture would destroy the measurement
    // it shows. SamePath is asked instead of comparing the two texts, since one file can be
    // written in different ways, as "a.orx" and "./a.orx".
    if (SamePath(args.dataFile, args.output)) {
        error = std::string(option) + " \"" + TextForMessage(args.output) +
                "\" would replace the data file";
        return false;
    }
    if (const std::string problem = OutputProblem(args.output); !problem.empty()) {
        error = "cannot write \"" + TextForMessage(args.output) + "\": " + problem;
        return false;
    }
    return true;
}

int PlotSubcommand(int argc, char** argv, SubcommandContext& context, std::FILE* out,
                   std::FILE* err) {
    std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    PlotArguments args;
    std::string error;
    // Looked at only when the words were accepted and no help is wanted, since help may go to a
    // terminal. Setting `error` sends this case through the same message and status as a refused
    // word.
    if (ParsePlotArguments(words, args, error) && !args.help && args.output == "-" &&
        ::isatty(::fileno(out)))
        error = "the standard output is a terminal: a picture goes to a file or a pipe";
    if (!error.empty()) {
        std::fprintf(err, "%s%s\n%sTry \"orvanex plot --help\".\n", Prefix, error.c_str(), Prefix);
        return PlotExitRefused;
    }
    if (args.help) {
        std::fputs(PlotUsageText, out);
        return HelpStatus(out, err, Prefix, PlotExitFileError);
    }

    Document doc;
    if (!OpenAsTheWindowAtStart(doc, args.dataFile, Prefix, err)) return PlotExitFileError;
    // Overlays are added in the order given. One that cannot be read ends the run, so a picture
    // never lacks a curve that was asked for.
    for (const std::string& path : args.overlays) {
        DataFileContents contents;
        const FileResult overlay = ReadDataFile(path, contents);
        if (!overlay.ok()) {
            std::fprintf(err, "%s%s\n", Prefix, overlay.message.c_str());
            return PlotExitFileError;
        }
        // A file that was read can still carry a message. It is told, and the overlay is used.
        if (!overlay.message.empty()) std::fprintf(err, "%s%s\n", Prefix, overlay.message.c_str());
        // The colour is chosen from the document before this overlay is added to it, so the ones
        // already there can be taken into account. The data is moved out of `contents`, which is
        // made anew for each file.
        doc.Overlays.push_back(
            MakeOverlay(path, contents.Record, std::move(contents.Data), NextOverlayColour(doc)));
    }
    doc.OverlayAlignEdge = args.alignEdge;

    PictureHost* pictures = context.Pictures();
    // A context without a picture host cannot draw. This is tested after the files are read, so a
    // fault in one of them is told first.
    if (!pictures) {
        std::fprintf(err, "%spictures cannot be drawn here\n", Prefix);
        return PlotExitFileError;
    }
    WindowPicture picture;
    picture.doc = &doc;
    picture.size = args.size;
    picture.colours = pictures->DesktopColours();
    PictureRequest request;
    request.format = args.format;
    request.size = args.size;
    request.dotsPerInch = args.dotsPerInch;
    request.title = doc.TitleText;
    std::vector<std::uint8_t> bytes;
    // The callback holds `picture` by reference, and `picture` points to `doc`; both are locals
    // that live until this function returns, so the host must not call it later than that.
    if (!pictures->DrawPicture(
            request, [&picture](Surface& surface) { PaintWindowPicture(picture, surface); }, bytes,
            error)) {
        std::fprintf(err, "%sthe picture cannot be drawn: %s\n", Prefix, error.c_str());
        return PlotExitFileError;
    }

    if (args.output == "-") {
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        // The three outcomes need different statuses: a reader that left early gets
        // ExitReaderGone, while a failed write falls through to the file error below.
        switch (StandardOutputFate(out, err, Prefix)) {
        case OutputFate::Written:
            return PlotExitOk;
        case OutputFate::ReaderGone:
            return ExitReaderGone;
        case OutputFate::Failed:
            break;
        }
        return PlotExitFileError;
    }
    // The space is checked against the real byte count, known only once the picture is drawn, and
    // before the writing starts.
    if (TooLittleSpaceFor(args.output, bytes.size())) {
        std::fprintf(err, "%sCannot write \"%s\": the disk is full.\n", Prefix,
                     TextForMessage(args.output).c_str());
        return PlotExitFileError;
    }
    // The file is replaced as a whole, so a failed write keeps the previous picture, as the help
    // promises.
    const FileResult written = WriteFileAtomically(args.output, bytes);
    if (!written.ok()) {
        std::fprintf(err, "%s%s\n", Prefix, written.message.c_str());
        return PlotExitFileError;
    }
    return PlotExitOk;
}

} // namespace orvanex
