/*
 * Reads the XML of a dialog resource in one forward pass. ParseDialogResource keeps a stack of
 * open elements and a list of widgets; a value is complete only when its element closes, and the
 * elements below it on the stack tell which widget and field it belongs to. Attribute and Unescape
 * turn tag text into plain strings, and after the pass the object names decide which widgets
 * become numbered controls. The first widget must be the dialog itself, whose text becomes the
 * caption.
 */
#include "platform/dialog_resource.h"

#include "model/utf8.h"

#include <cctype>

namespace orvanex {

namespace {

// Decodes each reference once, from left to right, and does not look at its own output again:
// "&amp;lt;" gives "&lt;", not "<".
std::string Unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        std::size_t semi = s.find(';', i);
        // An ampersand with no semicolon anywhere after it is plain text.
        if (semi == std::string::npos) {
            out += s[i];
            continue;
        }
        std::string ent = s.substr(i + 1, semi - i - 1);
        if (ent == "amp")
            out += '&';
        else if (ent == "lt")
            out += '<';
        else if (ent == "gt")
            out += '>';
        else if (ent == "quot")
            out += '"';
        else if (ent == "apos")
            out += '\'';
        else if (!ent.empty() && ent[0] == '#') {
            // Both number forms end up as UTF-8: "#65" and "#x41" each give "A". stoul throws on
            // missing digits or overflow, which gives a question mark; a number above 0x10FFFF
            // gives U+FFFD.
            unsigned long code = 0;
            try {
                code = ent.size() > 1 && (ent[1] == 'x' || ent[1] == 'X')
                           ? std::stoul(ent.substr(2), nullptr, 16)
                           : std::stoul(ent.substr(1));
            } catch (...) {
                code = '?';
            }
            AppendUtf8(code <= 0x10FFFF ? char32_t(code) : char32_t(0xFFFD), out);
        } else {
            // An unknown name stays as written, with its ampersand and semicolon.
            out += s.substr(i, semi - i + 1);
        }
        i = semi;
    }
    return out;
}

// Returns the decoded value of an attribute within one tag, or an empty string both when it is
// absent and when its value is empty. A hit that fails a test only moves the search on.
std::string Attribute(const std::string& tag, const std::string& attr) {
    std::size_t pos = 0;
    while ((pos = tag.find(attr, pos)) != std::string::npos) {
        // Without this test a search for "name" would also hit the tail of a longer attribute such
        // as "objectname".
        bool boundary = pos == 0 || std::isspace(static_cast<unsigned char>(tag[pos - 1]));
        std::size_t eq = pos + attr.size();
        while (eq < tag.size() && std::isspace(static_cast<unsigned char>(tag[eq])))
            ++eq;
        if (boundary && eq < tag.size() && tag[eq] == '=') {
            std::size_t q = eq + 1;
            while (q < tag.size() && std::isspace(static_cast<unsigned char>(tag[q])))
                ++q;
            if (q < tag.size() && (tag[q] == '"' || tag[q] == '\'')) {
                // The value ends at the same kind of quote that opened it, so the other kind may
                // stand inside.
                std::size_t end = tag.find(tag[q], q + 1);
                if (end != std::string::npos) return Unescape(tag.substr(q + 1, end - q - 1));
            }
        }
        pos += attr.size();
    }
    return {};
}

// An open element on the parse stack. Its widget is held as an index because the widget list may
// move its entries as it grows.
struct Element {
    std::string name;
    std::string propertyName; // for <property name=...>
    int widget = -1;          // index into the widget list for <widget>
};

// A widget as read, numbered or not; entry 0 is the dialog.
struct WidgetInfo {
    std::string qtClass;
    std::string objectName;
    ControlSpec control;
};

} // namespace

// The length limits allow one to five digits, so the sum cannot overflow an int: "id101" runs 1,
// 10, 101. "id0" yields 0 too and so counts as having no number.
int ControlIdFromObjectName(const std::string& objectName) {
    if (objectName.size() < 3 || objectName.size() > 7 || objectName.compare(0, 2, "id") != 0)
        return 0;
    int id = 0;
    for (std::size_t i = 2; i < objectName.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(objectName[i]))) return 0;
        id = id * 10 + (objectName[i] - '0');
    }
    return id;
}

ControlKind ControlKindFromQtClass(const std::string& c) {
    if (c == "QPushButton") return ControlKind::PushButton;
    if (c == "QRadioButton") return ControlKind::RadioButton;
    if (c == "QCheckBox") return ControlKind::CheckBox;
    if (c == "QLineEdit") return ControlKind::Edit;
    if (c == "QPlainTextEdit" || c == "QTextEdit") return ControlKind::MultiLineEdit;
    if (c == "QLabel") return ControlKind::Static;
    if (c == "QComboBox") return ControlKind::List;
    if (c == "QGroupBox") return ControlKind::Group;
    if (c == "QFrame") return ControlKind::Frame;
    return ControlKind::Other;
}

std::optional<DialogResource> ParseDialogResource(const std::string& name, const std::string& xml,
                                                  std::string& error) {
    std::vector<Element> stack;
    std::vector<WidgetInfo> widgets;
    std::string text; // character data of the innermost element
    bool inItem = false;
    std::size_t i = 0;
    while (i < xml.size()) {
        if (xml[i] != '<') {
            std::size_t next = xml.find('<', i);
            if (next == std::string::npos) next = xml.size();
            text += xml.substr(i, next - i);
            i = next;
            continue;
        }
        // Comments and CDATA are taken before the tag scan, because a ">" inside them would end a
        // tag too early.
        if (xml.compare(i, 4, "<!--") == 0) {
            std::size_t end = xml.find("-->", i);
            if (end == std::string::npos) break;
            i = end + 3;
            continue;
        }
        if (xml.compare(i, 9, "<![CDATA[") == 0) {
            std::size_t end = xml.find("]]>", i);
            if (end == std::string::npos) break;
            text += xml.substr(i + 9, end - i - 9);
            i = end + 3;
            continue;
        }
        std::size_t close = xml.find('>', i);
        if (close == std::string::npos) {
            error = "unterminated tag";
            return std::nullopt;
        }
        std::string tag = xml.substr(i + 1, close - i - 1);
        i = close + 1;
        if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
        if (tag[0] == '/') {
            if (stack.empty()) {
                error = "unbalanced closing tag";
                return std::nullopt;
            }
            Element done = stack.back();
            stack.pop_back();
            std::string value = Unescape(text);
            text.clear();
            // A value element (<string>, <bool>, <number>) closes inside a
            // <property> whose owner is a widget or a list item.
            if (!stack.empty() && stack.back().name == "property" &&
                (done.name == "string" || done.name == "bool" || done.name == "number")) {
                const std::string& prop = stack.back().propertyName;
                // owner: the element below the property
                if (stack.size() >= 2) {
                    // For a list item the stack reads widget, item, property from below, so the
                    // owner is the item and the list lies one further down.
                    const Element& owner = stack[stack.size() - 2];
                    if (owner.name == "widget" && owner.widget >= 0) {
                        ControlSpec& s = widgets[owner.widget].control;
                        if (prop == "text" || prop == "plainText" || prop == "title")
                            s.text = value;
                        else if (prop == "windowTitle" && owner.widget == 0)
                            s.text = value;
                        else if (prop == "checked")
                            s.checked = value == "true";
                        else if (prop == "default")
                            s.isDefault = value == "true";
                        else if (prop == "maxLength") {
                            // A value that is not a number leaves the limit as it was.
                            try {
                                s.maxLength = std::stoi(value);
                            } catch (...) {
                            }
                        }
                    } else if (owner.name == "item" && prop == "text" && stack.size() >= 3) {
                        const Element& list = stack[stack.size() - 3];
                        if (list.name == "widget" && list.widget >= 0)
                            widgets[list.widget].control.items.push_back(value);
                    }
                }
            }
            if (done.name == "item") inItem = false;
            continue;
        }
        // A self-closing element never gets a closing tag, so it must not go on the stack, though
        // a self-closed widget still enters the list.
        bool selfClosing = tag.back() == '/';
        if (selfClosing) tag.pop_back();
        std::size_t nameEnd = 0;
        while (nameEnd < tag.size() && !std::isspace(static_cast<unsigned char>(tag[nameEnd])))
            ++nameEnd;
        Element e;
        e.name = tag.substr(0, nameEnd);
        // Drops the white space before a nested element, so that a value holds just the text of
        // its own element.
        text.clear();
        if (e.name == "widget") {
            WidgetInfo w;
            w.qtClass = Attribute(tag, "class");
            w.objectName = Attribute(tag, "name");
            widgets.push_back(w);
            e.widget = static_cast<int>(widgets.size()) - 1;
        } else if (e.name == "property") {
            e.propertyName = Attribute(tag, "name");
        } else if (e.name == "item") {
            inItem = true;
        }
        if (!selfClosing) stack.push_back(e);
    }
    (void)inItem;
    if (widgets.empty() || widgets[0].qtClass != "QDialog") {
        error = "the resource holds no dialog";
        return std::nullopt;
    }
    DialogResource r;
    r.name = name;
    r.caption = widgets[0].control.text;
    for (std::size_t k = 1; k < widgets.size(); ++k) {
        int id = ControlIdFromObjectName(widgets[k].objectName);
        if (id == 0) continue;
        // The number is the map key, so a second widget with it would silently replace the first.
        if (r.controls.count(id)) {
            error = "control " + std::to_string(id) + " appears twice";
            return std::nullopt;
        }
        ControlSpec s = widgets[k].control;
        s.id = id;
        s.qtClass = widgets[k].qtClass;
        s.kind = ControlKindFromQtClass(s.qtClass);
        r.controls[id] = s;
    }
    return r;
}

} // namespace orvanex
