#pragma once
// The desktop's usual keys of the main window, beside MAIN_ACCEL's: the
// window framework binds them as it is told (a key MAIN_ACCEL already has is
// left to it).

#include "app/ids.h"
#include "platform/menu_resource.h"

#include <vector>

namespace orvanex {

inline std::vector<Accelerator> StandardKeys() {
    return {
        {"Ctrl+N", ids::CmdNew},          {"Ctrl+O", ids::CmdOpen},  {"Ctrl+S", ids::CmdSave},
        {"Ctrl+Shift+S", ids::CmdSaveAs}, {"Ctrl+P", ids::CmdPrint}, {"Ctrl+Q", ids::CmdExit},
        {"F1", ids::CmdHelpIndex},
    };
}

} // namespace orvanex
