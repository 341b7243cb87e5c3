#include "cli/options.h"

#include "model/utf8.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace orvanex {

namespace {

std::string Quoted(const std::string& word) {
    return "\"" + TextForMessage(word) + "\"";
}

std::string FirstLongName(const std::string& names) {
    std::string rest = names;
    std::string first;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string name = rest.substr(0, comma);
        if (first.empty()) first = name;
        if (name.rfind("--", 0) == 0) return name;
        if (comma == std::string::npos) break;
        rest.erase(0, comma + 1);
    }
    return first;
}

// A word that starts with "-" is an option, except "-" itself (standard
// input or output) and a negative number such as "-500".
bool LooksLikeOption(const std::string& word) {
    if (word.size() < 2 || word[0] != '-') return false;
    const char next = word[1];
    return !((next >= '0' && next <= '9') || next == '.');
}

std::string NeedsText(const std::string& name, int values) {
    return name + (values == 1 ? " needs a value" : " needs two values");
}

} // namespace

CommandLineOptions::CommandLineOptions() : app_(std::make_unique<CLI::App>()) {
    app_->set_help_flag(); // the subcommands write their own help
    app_->allow_extras();  // what is left is refused in our words
    app_->set_config();    // no option files
}

CommandLineOptions::~CommandLineOptions() = default;

CommandLineOptions::Entry& CommandLineOptions::Add(const std::string& names, int values,
                                                   std::function<void(const Entry&)> store) {
    Entry& entry = entries_.emplace_back();
    entry.name = FirstLongName(names);
    entry.values = values;
    entry.store = std::move(store);
    if (values == 0) {
        entry.option = app_->add_flag(names);
    } else {
        // Every occurrence is collected, so that one given twice is told.
        entry.option = app_->add_option(names, entry.given)
                           ->expected(values)
                           ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                           ->allow_extra_args(false);
    }
    return entry;
}

void CommandLineOptions::Value(const std::string& names, std::optional<std::string>& target) {
    Add(names, 1, [&target](const Entry& e) { target = e.given[0]; });
}

void CommandLineOptions::Pair(const std::string& names, std::optional<std::string>& first,
                              std::optional<std::string>& second) {
    Add(names, 2, [&first, &second](const Entry& e) {
        first = e.given[0];
        second = e.given[1];
    });
}

void CommandLineOptions::Flag(const std::string& names, bool& target) {
    Add(names, 0, [&target](const Entry&) { target = true; });
}

void CommandLineOptions::Positionals(std::vector<std::string>& target) {
    positionalTarget_ = &target;
    app_->add_option("arguments", positionals_);
}

const CommandLineOptions::Entry* CommandLineOptions::Find(const std::string& name) const {
    for (const Entry& e : entries_)
        if (e.name == name || (e.option && e.option->check_name(name))) return &e;
    return nullptr;
}

bool CommandLineOptions::Parse(const std::vector<std::string>& words, std::string& error) {
    // CLI11 takes "--out=" for a missing value and then the next word as
    // it; here it is the empty value it was written as. A flag given a
    // value is refused rather than read as true or false.
    std::vector<std::string> args;
    // Every word after a lone "--" is no option, as in the GNU tools.
    std::vector<std::string> afterSeparator;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--") {
            afterSeparator.assign(words.begin() + std::ptrdiff_t(i) + 1, words.end());
            break;
        }
        // The words that follow an option are its values only when they
        // cannot be taken for an option: "--out --txt" is a missing value,
        // not a file named "--txt". "--out=-x" gives such a value.
        if (const Entry* entry = word.size() > 1 && word[0] == '-' ? Find(word) : nullptr;
            entry && entry->values > 0) {
            for (int k = 1; k <= entry->values; ++k)
                if (i + std::size_t(k) >= words.size() ||
                    LooksLikeOption(words[i + std::size_t(k)])) {
                    error = NeedsText(entry->name, entry->values);
                    if (entry->values == 1 && i + 1 < words.size())
                        error += " (" + Quoted(words[i + 1]) + " is an option; write " +
                                 entry->name + "=" + TextForMessage(words[i + 1]) +
                                 " for a value that starts with \"-\")";
                    return false;
                }
            for (int k = 0; k <= entry->values; ++k)
                args.push_back(words[i + std::size_t(k)]);
            i += std::size_t(entry->values);
            continue;
        }
        if (word.rfind("--", 0) != 0) {
            args.push_back(word);
            continue;
        }
        const std::size_t eq = word.find('=');
        if (eq == std::string::npos) {
            args.push_back(word);
            continue;
        }
        const std::string name = word.substr(0, eq);
        const Entry* entry = Find(name);
        if (entry && entry->values == 0) {
            error = entry->name + " takes no value";
            return false;
        }
        if (entry && eq + 1 == word.size()) {
            args.push_back(name);
            args.emplace_back();
        } else {
            args.push_back(word);
        }
    }
    std::reverse(args.begin(), args.end()); // CLI11 reads the vector from its end
    try {
        app_->parse(args);
    } catch (const CLI::ArgumentMismatch& e) {
        // "--period: 1 required TEXT missing"
        const std::string what = e.what();
        const Entry* entry = Find(what.substr(0, what.find(':')));
        error = entry ? NeedsText(entry->name, entry->values) : TextForMessage(what);
        return false;
    } catch (const CLI::ParseError& e) {
        error = TextForMessage(e.what()); // it may hold a word of the command line
        return false;
    }
    const std::vector<std::string> left = app_->remaining();
    if (!left.empty()) {
        error = "unknown option " + Quoted(left.front());
        return false;
    }
    if (!afterSeparator.empty() && !positionalTarget_) {
        error = "unexpected word " + Quoted(afterSeparator.front());
        return false;
    }
    for (const Entry& e : entries_) {
        const std::size_t count = e.values == 0 ? e.option->count() : e.given.size();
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
    for (const Entry& e : entries_)
        if (e.values == 0 ? e.option->count() > 0 : !e.given.empty()) e.store(e);
    if (positionalTarget_) {
        *positionalTarget_ = positionals_;
        positionalTarget_->insert(positionalTarget_->end(), afterSeparator.begin(),
                                  afterSeparator.end());
    }
    return true;
}

} // namespace orvanex
