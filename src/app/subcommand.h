#pragma once
// Command-line subcommands of the executable ("orvanex NAME ..."), dispatched
// before any window-system object exists. All of them are named in one table
// in subcommand.cpp, in the order "orvanex --help" lists them.
//
// A subcommand's argv[0] is its name; the result is the process exit code.

#include "app/driver_binding.h"

#include <functional>
#include <string>
#include <vector>

namespace orvanex {

class PrinterHost;

// What the executable hands a subcommand. The instrument is bound on first
// use only: a subcommand that never asks for it (export, info) binds nothing
// and so never shows a binding message.
class SubcommandContext {
public:
    using Binder = std::function<DriverBinding()>;
    // `bind` runs at most once, at the first Instrument() or BindingMessage();
    // the driver it gives must not be null.
    explicit SubcommandContext(Binder bind = &BindDriverFromEnvironment);

    // The bound instrument; binds at the first call.
    Driver& Instrument();
    // Why the binding fell back to the nothing driver, empty when it did not.
    // Binds first.
    const std::string& BindingMessage();
    bool Bound() const { return bound_.driver != nullptr; }

    // The system's printers, set up on first use by the executable (a test
    // hands its own); nullptr when none were given.
    using PrinterBinder = std::function<PrinterHost*()>;
    void SetPrinters(PrinterBinder bind) { bindPrinters_ = std::move(bind); }
    PrinterHost* Printers() { return bindPrinters_ ? bindPrinters_() : nullptr; }

private:
    Binder bind_;
    DriverBinding bound_;
    PrinterBinder bindPrinters_;
};

using SubcommandMain = int (*)(int argc, char** argv, SubcommandContext& context);

struct Subcommand {
    const char* name;
    const char* summary;
    SubcommandMain main;
};

// Every subcommand, in the order of the usage text.
const std::vector<Subcommand>& Subcommands();

// The executable's entry: a subcommand when argv[1] names one, "--help",
// otherwise `windowMain` (the window). Unknown words are refused with a usage
// text on stderr and exit code 2.
int DispatchCommandLine(int argc, char** argv, SubcommandContext& context,
                        int (*windowMain)(int, char**));

} // namespace orvanex
