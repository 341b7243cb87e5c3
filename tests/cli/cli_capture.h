#pragma once
// What the subcommand tests share: a subcommand called with its words as
// argv and its output and errors caught in temporary files.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orvanex::testing {

// All of a temporary file written so far.
inline std::string ReadAll(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        text.append(buffer, n);
    return text;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

struct Captured {
    int status = -1;
    std::string out, err;
};

// `call(argc, argv, out, err)` with `words` as its argv.
template <typename Call> Captured Capture(std::vector<std::string> words, Call call) {
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    Captured c;
    c.status = call(int(argv.size()), argv.data(), out, err);
    c.out = ReadAll(out);
    c.err = ReadAll(err);
    std::fclose(out);
    std::fclose(err);
    return c;
}

} // namespace orvanex::testing
