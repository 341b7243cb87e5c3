#pragma once
// The options of a subcommand and the lines of its help that show them.
// Each subcommand declares its options once, in one table of calls, with
// the name, value and text its help shows: the parser and the help are
// made from that table, so they cannot tell different things. Faults are
// told in the program's own words: "unknown option", "needs a value", "is
// given more than once".

#include <optional>
#include <string>
#include <vector>

namespace orvanex {

class CommandLineOptions {
public:
    // `names` as the help shows them: "--out" or "-f, --force". The first
    // long name is the one messages show. `value` names the value in the
    // help ("FILE.orx", "MIN MAX"). `text` is the help's description, its
    // lines parted by '\n'; without it the option has no help line. An
    // empty value ("--out ''") is kept as given: whether it means anything
    // is the subcommand's to say.
    CommandLineOptions& Value(const char* names, const char* value,
                              std::optional<std::string>& target, const char* text = nullptr);
    CommandLineOptions& Pair(const char* names, const char* values,
                             std::optional<std::string>& first, std::optional<std::string>& second,
                             const char* text = nullptr);
    CommandLineOptions& Flag(const char* names, bool& target, const char* text = nullptr);
    // The flag that asks for the help: a flag the usage line leaves out.
    CommandLineOptions& HelpFlag(const char* names, bool& target, const char* text = nullptr);
    // A further name of the option declared last, which the help does not
    // show ("-h" where it shows "--help").
    CommandLineOptions& Alias(const char* name);
    // A help line that is no option (a word the subcommand takes), in its
    // place among the options.
    CommandLineOptions& Word(const char* label, const char* text);
    // The words that are no option (a lone "-" is one, and so is every word
    // after "--"). Without this call such a word is refused.
    void Positionals(std::vector<std::string>& target);

    // The words after the subcommand's name. False with `error` set (its
    // outside texts quoted for a terminal) on the first fault found. A value
    // never starts with "-" (that word is an option, so "--out --txt" lacks
    // its value) unless it is "-" alone, a negative number or written with
    // "=" ("--out=-x"); a lone "--" ends the options.
    bool Parse(const std::vector<std::string>& words, std::string& error);

    // The help's lines of the options and words, in their order: two
    // spaces, the label, its text from `column` on (so are its further
    // lines).
    std::string HelpLines(std::size_t column) const;
    // The options of a usage line but the help flag: "[--points] [--json]".
    std::string Synopsis() const;

private:
    struct Entry {
        std::vector<std::string> names; // the help's, then the aliases
        std::size_t shown = 0;          // how many of `names` the help shows
        std::string name;               // the one messages show
        std::string value;              // the value's name in the help
        const char* text = nullptr;
        int values = 0; // 0 for a flag, -1 for a help line of a word
        bool help = false;
        std::vector<std::string> given;
        int count = 0;
        bool* flag = nullptr;
        std::optional<std::string>* first = nullptr;
        std::optional<std::string>* second = nullptr;
    };
    Entry& Add(const char* names, int values, const char* value, const char* text);
    Entry* Find(const std::string& name);
    static void TakeFurtherValues(Entry& entry, const std::vector<std::string>& words,
                                  std::size_t& i);
    bool TakeShortFlags(const std::string& word, std::string& unknown);

    std::vector<Entry> entries_;
    std::vector<std::string>* positionalTarget_ = nullptr;
};

} // namespace orvanex
