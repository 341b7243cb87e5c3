/*
 * Parses a command line against a table of declared options and builds help and usage text from
 * the same table. The declaring calls append entries that point at the caller's variables, which
 * must therefore outlive Parse. Parse first collects values and counts in the entries, then checks
 * them, and writes the caller's variables only at the end, so a failed parse leaves them as they
 * were. The entries keep what they collected, so one object serves a single Parse.
 */
#include "cli/options.h"

#include "model/utf8.h"

namespace orvanex {

namespace {

std::string Quoted(const std::string& word) {
    std::string quoted = "\"";
    quoted += TextForMessage(word);
    quoted += '"';
    return quoted;
}

// A word that starts with "-" is an option, except "-" itself (standard
// input or output) and a negative number such as "-500".
bool LooksLikeOption(const std::string& word) {
    // The size test lets "-" through as a value and keeps word[1] in range. "-500" and "-.5" count
    // as values, "-x" and "--" as options.
    if (word.size() < 2 || word[0] != '-') return false;
    const char next = word[1];
    return !((next >= '0' && next <= '9') || next == '.');
}

// What may follow the dashes of an option's name: "---x", "- x" and "-!"
// are words, not options.
bool StartsName(char c) {
    return c != '-' && c != '!' && c != ' ' && c != '\n';
}

bool IsLongOption(const std::string& word) {
    // The size test leaves out the lone "--", which Parse treats as the end of the options.
    return word.size() > 2 && word.compare(0, 2, "--") == 0 && StartsName(word[2]);
}

// "-f" or "-fh"; "-5" is a number.
bool IsShortOption(const std::string& word) {
    return word.size() > 1 && word[0] == '-' && StartsName(word[1]) &&
           !(word[1] >= '0' && word[1] <= '9');
}

std::string NeedsText(const std::string& name, int values) {
    return name + (values == 1 ? " needs a value" : " needs two values");
}

// Splits a declaration at its commas and drops the spaces ahead of each name: "-o, --out" gives
// "-o" and "--out". An empty text gives an empty list, from which Add could take no name, so a
// declaration must name something.
std::vector<std::string> SplitNames(const char* names) {
    std::vector<std::string> out;
    std::string rest = names;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string name = rest.substr(0, comma);
        name.erase(0, name.find_first_not_of(' '));
        out.push_back(name);
        // Without this break, comma + 1 would wrap to 0, nothing would be erased and the loop
        // would not end.
        if (comma == std::string::npos) break;
        rest.erase(0, comma + 1);
    }
    return out;
}

} // namespace

CommandLineOptions::Entry& CommandLineOptions::Add(const char* names, int values, const char* value,
                                                   const char* text) {
    // Callers set their targets through the returned reference at once, before a further entry is
    // added.
    Entry& entry = entries_.emplace_back();
    entry.names = SplitNames(names);
    // Fixed before Alias can append more names, so that HelpLines shows only the names declared
    // here.
    entry.shown = entry.names.size();
    entry.name = entry.names.front();
    for (const std::string& name : entry.names)
        if (name.rfind("--", 0) == 0) {
            // Messages and the synopsis use the first long name, so "-o, --out" is spoken of as
            // --out. Without a long name the first one stays.
            entry.name = name;
            break;
        }
    entry.values = values;
    if (value) entry.value = value;
    entry.text = text;
    return entry;
}

CommandLineOptions& CommandLineOptions::Value(const char* names, const char* value,
                                              std::optional<std::string>& target,
                                              const char* text) {
    Add(names, 1, value, text).first = &target;
    return *this;
}

CommandLineOptions& CommandLineOptions::Pair(const char* names, const char* values,
                                             std::optional<std::string>& first,
                                             std::optional<std::string>& second, const char* text) {
    Entry& entry = Add(names, 2, values, text);
    entry.first = &first;
    entry.second = &second;
    return *this;
}

CommandLineOptions& CommandLineOptions::Flag(const char* names, bool& target, const char* text) {
    Add(names, 0, nullptr, text).flag = &target;
    return *this;
}

CommandLineOptions& CommandLineOptions::HelpFlag(const char* names, bool& target,
                                                 const char* text) {
    // The mark set below keeps the flag out of Synopsis; in Parse it behaves like other flags.
    Flag(names, target, text);
    entries_.back().help = true;
    return *this;
}

// Applies to the entry declared last, so it must directly follow a declaration. The name is
// recognised by Parse but not listed in the help.
CommandLineOptions& CommandLineOptions::Alias(const char* name) {
    entries_.back().names.emplace_back(name);
    return *this;
}

// The count of -1 makes this a line of the help only: Find, the checks in Parse and Synopsis pass
// over it.
CommandLineOptions& CommandLineOptions::Word(const char* label, const char* text) {
    Add(label, -1, nullptr, text);
    return *this;
}

// Without this call a word that is no option makes Parse fail. Being void, it has to end a chain
// of declarations.
void CommandLineOptions::Positionals(std::vector<std::string>& target) {
    positionalTarget_ = &target;
}

CommandLineOptions::Entry* CommandLineOptions::Find(const std::string& name) {
    // Names must match in full; a shortened long option is not recognised.
    for (Entry& e : entries_)
        if (e.values >= 0)
            for (const std::string& n : e.names)
                if (n == name) return &e;
    return nullptr;
}

// "-fh" is "-f -h". False with the first word no flag begins with, from
// its letter on ("-fx": "-x").
bool CommandLineOptions::TakeShortFlags(const std::string& word, std::string& unknown) {
    // For "-fh" the first pass counts -f and leaves "-h", the second counts -h and empties the
    // rest. An option that takes a value cannot be bundled and stops the loop. Flags counted
    // before the stop do no harm, as Parse then fails without writing targets.
    std::string rest = word;
    while (IsShortOption(rest)) {
        Entry* entry = Find(rest.substr(0, 2));
        if (!entry || entry->values != 0) break;
        ++entry->count;
        if (rest.size() > 2)
            rest.erase(1, 1); // "-fh" leaves "-h"
        else
            rest.clear();
    }
    if (rest.empty()) return true;
    unknown = rest;
    return false;
}

// The further values of a pair: the words after its first that are no
// option ("--current=1 2"); one that is told as a missing value.
void CommandLineOptions::TakeFurtherValues(Entry& entry, const std::vector<std::string>& words,
                                           std::size_t& i) {
    // Starts at 1 because the caller has stored the first value. `i` ends on the last word taken,
    // so that the caller's loop goes on behind it. A pair left short is found later by the count
    // check in Parse.
    for (int k = 1; k < entry.values && i + 1 < words.size(); ++k) {
        const std::string& next = words[i + 1];
        if (next == "--" || IsLongOption(next) || IsShortOption(next)) break;
        entry.given.push_back(next);
        ++i;
    }
}

bool CommandLineOptions::Parse(const std::vector<std::string>& words, std::string& error) {
    std::vector<std::string> positionals;
    // Reported only after the loop, so an error that returns from within the loop, such as a
    // missing value, is told in its place.
    std::optional<std::string> unknown; // the first word no option knows
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--") {
            // Every word after a lone "--" is no option, as in the GNU tools.
            if (!positionalTarget_ && i + 1 < words.size()) {
                if (!unknown) {
                    error = "unexpected word " + Quoted(words[i + 1]);
                    return false;
                }
            }
            positionals.insert(positionals.end(), words.begin() + std::ptrdiff_t(i) + 1,
                               words.end());
            break;
        }
        // The words that follow an option are its values only when they
        // cannot be taken for an option: "--out --txt" is a missing value,
        // not a file named "--txt". "--out=-x" gives such a value.
        if (Entry* entry = word.size() > 1 && word[0] == '-' ? Find(word) : nullptr;
            entry && entry->values > 0) {
            for (int k = 1; k <= entry->values; ++k)
                if (i + std::size_t(k) >= words.size() ||
                    LooksLikeOption(words[i + std::size_t(k)])) {
                    error = NeedsText(entry->name, entry->values);
                    // The hint needs a following word; at the end of the line there is none to
                    // quote.
                    if (entry->values == 1 && i + 1 < words.size())
                        error += " (" + Quoted(words[i + 1]) + " is an option; write " +
                                 entry->name + "=" + TextForMessage(words[i + 1]) +
                                 " for a value that starts with \"-\")";
                    return false;
                }
            entry->given.push_back(words[++i]);
            TakeFurtherValues(*entry, words, i);
            continue;
        }
        if (IsLongOption(word)) {
            const std::size_t eq = word.find('=');
            Entry* entry = Find(word.substr(0, eq));
            if (!entry) {
                if (!unknown) unknown = word;
                continue;
            }
            if (entry->values == 0) {
                if (eq != std::string::npos) {
                    // Refused rather than read as true or false.
                    error = entry->name + " takes no value";
                    return false;
                }
                ++entry->count;
                continue;
            }
            // "--out=" is the empty value it is written as.
            entry->given.push_back(word.substr(eq + 1));
            TakeFurtherValues(*entry, words, i);
            continue;
        }
        if (IsShortOption(word)) {
            std::string rest;
            if (!TakeShortFlags(word, rest) && !unknown) unknown = rest;
            continue;
        }
        if (positionalTarget_)
            positionals.push_back(word);
        else if (!unknown)
            unknown = word;
    }
    if (unknown) {
        error = "unknown option " + Quoted(*unknown);
        return false;
    }
    // Values are counted against what one use needs. A pair with 3 values is short of one, with 4
    // it was given twice. Aliases share an entry, so "-h --help" counts as the same flag given
    // twice.
    for (const Entry& e : entries_) {
        if (e.values < 0) continue;
        const std::size_t count = e.values == 0 ? std::size_t(e.count) : e.given.size();
        const std::size_t once = e.values == 0 ? 1 : std::size_t(e.values);
        if (count == 0) continue;
        if (count % once != 0) {
            error = NeedsText(e.name, e.values);
            return false;
        }
        if (count > once) {
            error = e.name + " is given more than once";
            return false;
        }
    }
    // All checks have passed, so the targets may be written now. given[1] exists for a pair
    // because its count was checked above.
    for (const Entry& e : entries_) {
        if (e.values == 0 && e.count > 0) *e.flag = true;
        if (e.values > 0 && !e.given.empty()) {
            *e.first = e.given[0];
            if (e.second) *e.second = e.given[1];
        }
    }
    if (positionalTarget_) *positionalTarget_ = positionals;
    return true;
}

std::string CommandLineOptions::HelpLines(std::size_t column) const {
    std::string out;
    for (const Entry& e : entries_) {
        if (!e.text) continue;
        std::string label;
        for (std::size_t n = 0; n < e.shown; ++n)
            label += (n ? ", " : "") + e.names[n];
        if (!e.value.empty()) label += " " + e.value;
        std::string line = "  " + label;
        // At least two spaces part the label from its text.
        line.append(line.size() + 2 <= column ? column - line.size() : 2, ' ');
        for (const char* c = e.text; *c; ++c) {
            line += *c;
            if (*c == '\n') line.append(column, ' ');
        }
        out += line + "\n";
    }
    return out;
}

std::string CommandLineOptions::Synopsis() const {
    std::string out;
    for (const Entry& e : entries_) {
        // Positional words are not part of the result, so callers add them. For the info options
        // it gives "[--points] [--json]".
        if (e.values < 0 || e.help) continue;
        out += (out.empty() ? "[" : " [") + e.name + (e.value.empty() ? "" : " " + e.value) + "]";
    }
    return out;
}

} // namespace orvanex
