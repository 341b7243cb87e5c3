#include "acquisition/scpi/dialect.h"

#include <cstdio>

namespace orvanex::scpi {

const std::vector<Dialect>& Dialects() {
    static const std::vector<Dialect> table = [] {
        Dialect common;
        common.name = "common";
        // The project's own emulated unit speaks it.
        common.identities = {"Orvanex,Emulated SMU"};
        common.currentRanges = {1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1};
        common.voltageRanges = {0.2, 2, 20};
        return std::vector<Dialect>{common};
    }();
    return table;
}

const Dialect* DialectNamed(const std::string& name) {
    for (const Dialect& d : Dialects())
        if (d.name == name) return &d;
    return nullptr;
}

const Dialect* DialectFor(const std::string& identity) {
    for (const Dialect& d : Dialects())
        for (const std::string& id : d.identities)
            if (identity.find(id) != std::string::npos) return &d;
    return nullptr;
}

std::string WithValue(const std::string& command, double value) {
    char number[40];
    std::snprintf(number, sizeof number, "%.9g", value);
    std::string text = command;
    if (const std::size_t at = text.find("{}"); at != std::string::npos)
        text.replace(at, 2, number);
    return text;
}

} // namespace orvanex::scpi
