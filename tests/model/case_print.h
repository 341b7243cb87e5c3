#pragma once
// Short, plain descriptions of table cases: the test runner shows them in the
// test names, where control characters and separators do not belong.

#include <cctype>
#include <ostream>
#include <string>

namespace model_test {

inline std::string Plain(const std::string& text) {
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        out +=
            (std::isalnum(u) || c == ' ' || c == '.' || c == '+' || c == '-' || c == '$') ? c : '_';
        if (out.size() >= 40) break;
    }
    return "[" + out + "]";
}

} // namespace model_test
