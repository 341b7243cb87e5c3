#pragma once
// The options of a subcommand, read by CLI11 and reported in the program's
// own words: "unknown option", "needs a value", "is given more than once".
// Each subcommand lists its options once, in one table of calls, so a new
// option is one more line there.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace orvanex {

class CommandLineOptions {
public:
    CommandLineOptions();
    ~CommandLineOptions();
    CommandLineOptions(const CommandLineOptions&) = delete;
    CommandLineOptions& operator=(const CommandLineOptions&) = delete;

    // `names` as CLI11 takes them: "--out" or "--help,-h". The first long
    // name is the one messages show. An empty value ("--out ''") is kept
    // as given: whether it means anything is the subcommand's to say.
    void Value(const std::string& names, std::optional<std::string>& target);
    void Pair(const std::string& names, std::optional<std::string>& first,
              std::optional<std::string>& second);
    void Flag(const std::string& names, bool& target);
    // The words that are no option (a lone "-" is one, and so is every word
    // after "--"). Without this call such a word is refused.
    void Positionals(std::vector<std::string>& target);

    // The words after the subcommand's name. False with `error` set (its
    // outside texts quoted for a terminal) on the first fault found. A value
    // never starts with "-" (that word is an option, so "--out --txt" lacks
    // its value) unless it is "-" alone, a negative number or written with
    // "=" ("--out=-x"); a lone "--" ends the options.
    bool Parse(const std::vector<std::string>& words, std::string& error);

private:
    struct Entry {
        CLI::Option* option = nullptr;
        std::string name;
        int values = 0; // 0 for a flag
        std::vector<std::string> given;
        std::function<void(const Entry&)> store;
    };
    Entry& Add(const std::string& names, int values, std::function<void(const Entry&)> store);
    const Entry* Find(const std::string& name) const;

    std::unique_ptr<CLI::App> app_;
    std::deque<Entry> entries_; // a deque: CLI11 keeps pointers into it
    std::vector<std::string> positionals_;
    std::vector<std::string>* positionalTarget_ = nullptr;
};

} // namespace orvanex
