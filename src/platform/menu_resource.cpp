/*
 * Parses line-based menu and accelerator tables and keeps a menu that can be changed at run time.
 * Both parsers trim each line, skip blank ones and those starting with "#", split the rest with
 * Tokenize and build a local result, which reaches the caller only when the whole source is good;
 * a bad line ends the parse with its number in the error. MenuModel addresses entries by command
 * number through Locate, which its lookups and edits share.
 */
#include "platform/menu_resource.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace orvanex {

namespace {

// Also removes the carriage return that getline leaves when lines end in CR LF. A blank line comes
// back empty.
std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// Splits a line into words; a double-quoted word keeps its blanks and may
// contain \" and \\.
bool Tokenize(const std::string& line, std::vector<std::string>& words, std::vector<bool>& quoted,
              std::string& fault) {
    // words and quoted grow in step, so quoted[k] tells whether words[k] stood in quotes.
    std::size_t i = 0;
    while (i < line.size()) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (std::isspace(c)) {
            ++i;
            continue;
        }
        if (c == '"') {
            std::string word;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                // A backslash takes the next character as it is, whichever it is, so a quote after
                // it does not close the word.
                if (d == '\\' && i < line.size()) {
                    word += line[i++];
                } else if (d == '"') {
                    closed = true;
                    break;
                } else {
                    word += d;
                }
            }
            if (!closed) {
                fault = "unterminated text";
                return false;
            }
            words.push_back(word);
            quoted.push_back(true);
        } else {
            std::size_t start = i;
            // A bare word runs to the next blank; a quote in its middle is an ordinary character.
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
                ++i;
            words.push_back(line.substr(start, i - start));
            quoted.push_back(false);
        }
    }
    return true;
}

// At most five digits keep stoi from overflowing, and the digit test refuses signs. 0 is refused
// as well, so a parsed command is between 1 and 99999.
bool ParseCommandNumber(const std::string& word, int& value) {
    if (word.empty() || word.size() > 5) return false;
    for (char c : word)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = std::stoi(word);
    return value > 0;
}

// Accepts one capital letter or digit, or F1 to F12: "F12" gives n = 12, while "F13" fails the
// range. "F" alone is a letter key.
bool IsKeyName(const std::string& key) {
    if (key.size() == 1)
        return std::isupper(static_cast<unsigned char>(key[0])) ||
               std::isdigit(static_cast<unsigned char>(key[0]));
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
        int n = 0;
        for (std::size_t i = 1; i < key.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(key[i]))) return false;
            n = n * 10 + (key[i] - '0');
        }
        return n >= 1 && n <= 12;
    }
    return false;
}

std::string LineFault(int line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

} // namespace

// The source is a run of groups from POPUP "text" to END, which do not nest; inside them stand
// SEPARATOR or lines such as MENUITEM 101 "Open" CHECKED. On failure table is left untouched.
bool ParseMenuTable(const std::string& source, MenuTable& table, std::string& error) {
    MenuTable result;
    std::istringstream in(source);
    std::string raw;
    int lineNo = 0;
    bool inPopup = false;
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string line = Trim(raw);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> w;
        std::vector<bool> q;
        std::string fault;
        if (!Tokenize(line, w, q, fault)) {
            error = LineFault(lineNo, fault);
            return false;
        }
        // w[0] exists, because a trimmed line that is not empty yields at least one word.
        const std::string& keyword = w[0];
        if (keyword == "POPUP") {
            if (inPopup) {
                error = LineFault(lineNo, "POPUP inside a popup");
                return false;
            }
            if (w.size() != 2 || !q[1]) {
                error = LineFault(lineNo, "POPUP needs one quoted text");
                return false;
            }
            result.popups.push_back(MenuPopup{w[1], {}});
            inPopup = true;
        } else if (keyword == "END") {
            if (!inPopup || w.size() != 1) {
                error = LineFault(lineNo, "END without a popup");
                return false;
            }
            inPopup = false;
        } else if (keyword == "SEPARATOR") {
            if (!inPopup || w.size() != 1) {
                error = LineFault(lineNo, "SEPARATOR outside a popup");
                return false;
            }
            // A separator carries command 0, which no parsed item can have.
            result.popups.back().entries.push_back(MenuEntry{true, 0, {}, false});
        } else if (keyword == "MENUITEM") {
            MenuEntry e;
            if (!inPopup) {
                error = LineFault(lineNo, "MENUITEM outside a popup");
                return false;
            }
            if (w.size() < 3 || w.size() > 4 || !ParseCommandNumber(w[1], e.command) || !q[2]) {
                error = LineFault(lineNo, "MENUITEM needs a command number and a quoted text");
                return false;
            }
            e.text = w[2];
            if (w.size() == 4) {
                if (w[3] != "CHECKED") {
                    error = LineFault(lineNo, "unknown option " + w[3]);
                    return false;
                }
                e.checked = true;
            }
            // Commands must be unique over all popups, since MenuModel finds an entry by its
            // number alone and stops at the first match.
            for (const auto& p : result.popups)
                for (const auto& other : p.entries)
                    if (!other.separator && other.command == e.command) {
                        error = LineFault(lineNo, "command " + w[1] + " appears twice");
                        return false;
                    }
            result.popups.back().entries.push_back(e);
        } else {
            error = LineFault(lineNo, "unknown statement " + keyword);
            return false;
        }
    }
    if (inPopup) {
        error = "the last popup has no END";
        return false;
    }
    table = std::move(result);
    return true;
}

// Each line holds one key and one command, as in F5 101. All faults in a line's form share one
// message, so the text from Tokenize is dropped. Several keys may name the same command, but a key
// may appear only once.
bool ParseAcceleratorTable(const std::string& source, std::vector<Accelerator>& table,
                           std::string& error) {
    std::vector<Accelerator> result;
    std::istringstream in(source);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string line = Trim(raw);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> w;
        std::vector<bool> q;
        std::string fault;
        Accelerator a;
        if (!Tokenize(line, w, q, fault) || w.size() != 2 || q[0] || !IsKeyName(w[0]) ||
            !ParseCommandNumber(w[1], a.command)) {
            error = LineFault(lineNo, "expected a key (A..Z, 0..9, F1..F12) and a command number");
            return false;
        }
        a.key = w[0];
        for (const auto& other : result)
            if (other.key == a.key) {
                error = LineFault(lineNo, "key " + a.key + " appears twice");
                return false;
            }
        result.push_back(a);
    }
    table = std::move(result);
    return true;
}

// An empty file gives an empty string; nullopt means that it could not be opened or read. Binary
// mode keeps the line ends as they are in the file.
std::optional<std::string> ReadTextFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream s;
    s << f.rdbuf();
    if (f.bad()) return std::nullopt;
    return s.str();
}

// ---------------------------------------------------------------------------

bool MenuModel::Locate(int command, int& popup, int& entry) const {
    // Separators are passed over, so command 0 does not find one. popup and entry are set only on
    // success.
    for (std::size_t p = 0; p < table_.popups.size(); ++p) {
        const auto& entries = table_.popups[p].entries;
        for (std::size_t e = 0; e < entries.size(); ++e)
            if (!entries[e].separator && entries[e].command == command) {
                popup = static_cast<int>(p);
                entry = static_cast<int>(e);
                return true;
            }
    }
    return false;
}

// The pointer leads into the popup's entry vector, so it must not be kept across an Insert or
// Delete.
MenuEntry* MenuModel::Find(int command) {
    int p, e;
    if (!Locate(command, p, e)) return nullptr;
    return &table_.popups[p].entries[e];
}

const MenuEntry* MenuModel::Find(int command) const {
    int p, e;
    if (!Locate(command, p, e)) return nullptr;
    return &table_.popups[p].entries[e];
}

bool MenuModel::Check(int command, bool checked) {
    MenuEntry* e = Find(command);
    if (!e) return false;
    e->checked = checked;
    return true;
}

bool MenuModel::IsChecked(int command) const {
    const MenuEntry* e = Find(command);
    return e && e->checked;
}

bool MenuModel::Insert(int beforeCommand, int command, const std::string& text) {
    int p, e;
    if (!Locate(beforeCommand, p, e)) return false;
    auto& entries = table_.popups[p].entries;
    // The new entry takes index e and pushes the one found there back: with e = 2, the old entry 2
    // becomes entry 3.
    entries.insert(entries.begin() + e, MenuEntry{false, command, text, false});
    return true;
}

// Removes the entry alone; its popup stays, even when that leaves it empty.
bool MenuModel::Delete(int command) {
    int p, e;
    if (!Locate(command, p, e)) return false;
    auto& entries = table_.popups[p].entries;
    entries.erase(entries.begin() + e);
    return true;
}

bool MenuModel::SetText(int command, const std::string& text) {
    MenuEntry* e = Find(command);
    if (!e) return false;
    e->text = text;
    return true;
}

// An empty result can mean an unknown command or an entry with empty text.
std::string MenuModel::Text(int command) const {
    const MenuEntry* e = Find(command);
    return e ? e->text : std::string();
}

} // namespace orvanex
