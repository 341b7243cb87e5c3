/*
 * Turns the XML of a dialog layout into a caption and a map of numbered controls. A first pass
 * walks the pugixml tree in document order and notes each widget in a vector, with its node's
 * position in a map, so that a property met later finds its owner through its parent node. A
 * second pass keeps the widgets whose object name carries a number and derives their kind from the
 * Qt class. Damaged XML, a first widget that is no QDialog, or a number used twice ends in nullopt
 * with the reason in `error`.
 */
#include "platform/dialog_resource.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace orvanex {

namespace {

// Why the text is not well-formed, with the line, so that a layout edited by
// hand is quick to mend.
std::string SyntaxFault(const std::string& xml, const pugi::xml_parse_result& result) {
    std::string what;
    switch (result.status) {
    case pugi::status_no_document_element:
        return "the resource holds no dialog";
    case pugi::status_unrecognized_tag:
    case pugi::status_bad_start_element:
    case pugi::status_bad_end_element:
        what = "unterminated tag";
        break;
    case pugi::status_bad_attribute:
        what = "damaged attribute";
        break;
    case pugi::status_end_element_mismatch:
        // One status covers both faults. An offset at the last byte or beyond means the text ran
        // out while an element was still open; an earlier one points at a closing tag that does
        // not match.
        what = static_cast<std::size_t>(result.offset) + 1 >= xml.size() ? "unclosed element"
                                                                         : "unbalanced closing tag";
        break;
    case pugi::status_bad_comment:
        what = "unterminated comment";
        break;
    case pugi::status_bad_cdata:
        what = "unterminated CDATA section";
        break;
    case pugi::status_out_of_memory:
        return "too large to read";
    default:
        what = result.description();
        break;
    }
    const std::size_t end =
        std::min(static_cast<std::size_t>(std::max<std::ptrdiff_t>(result.offset, 0)), xml.size());
    const auto line =
        1 + std::count(xml.begin(), xml.begin() + static_cast<std::ptrdiff_t>(end), '\n');
    return what + " at line " + std::to_string(line);
}

bool Named(const pugi::xml_node& node, const char* name) {
    return node.type() == pugi::node_element && std::strcmp(node.name(), name) == 0;
}

// The character data of a value element, CDATA sections included.
std::string ValueText(const pugi::xml_node& value) {
    // A text may be split into several nodes, so the parts are joined in order; nested elements
    // add nothing.
    std::string text;
    for (const pugi::xml_node& part : value.children())
        if (part.type() == pugi::node_pcdata || part.type() == pugi::node_cdata)
            text += part.value();
    return text;
}

// The node after `node` in document order, without recursion: a hostile
// file may nest as deep as it likes.
pugi::xml_node NextNode(pugi::xml_node node) {
    if (pugi::xml_node child = node.first_child()) return child;
    // Without a child, climb until an ancestor has a next sibling. Past the document node the
    // parent is null, which ends the walk with an empty node.
    while (node) {
        if (pugi::xml_node sibling = node.next_sibling()) return sibling;
        node = node.parent();
    }
    return {};
}

// What the first pass gathers for a widget, numbered or not. The id, kind and class inside
// `control` stay at their defaults until the second pass fills them.
struct WidgetInfo {
    std::string qtClass;
    std::string objectName;
    ControlSpec control;
};

// Applies one property value of widget `index` (0 is the dialog).
void ApplyProperty(ControlSpec& s, std::size_t index, const std::string& prop,
                   const std::string& value) {
    if (prop == "text" || prop == "plainText" || prop == "title")
        s.text = value;
    else if (prop == "windowTitle" && index == 0)
        s.text = value;
    else if (prop == "checked")
        s.checked = value == "true";
    else if (prop == "default")
        s.isDefault = value == "true";
    else if (prop == "maxLength") {
        // std::stoi throws on text without a leading number or beyond int; the limit then keeps
        // its earlier value, -1 unless already set.
        try {
            s.maxLength = std::stoi(value);
        } catch (...) {
        }
    }
}

} // namespace

// Seven characters at most leave five digits, so the sum cannot exceed 99999 or overflow. "id101"
// runs through 1 and 10 to 101. "id0" also gives 0 and so counts as unnumbered.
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
    // A class not listed is no error: a numbered widget of it is still kept, as Other.
    return ControlKind::Other;
}

std::optional<DialogResource> ParseDialogResource(const std::string& name, const std::string& xml,
                                                  std::string& error) {
    pugi::xml_document document;
    // The bytes as they are (the files are UTF-8); a blank text stays blank.
    const pugi::xml_parse_result parsed = document.load_buffer(
        xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata_single,
        pugi::encoding_utf8);
    if (!parsed) {
        error = SyntaxFault(xml, parsed);
        return std::nullopt;
    }
    // Every widget in document order, wherever it sits (layouts nest them);
    // the first is the dialog itself.
    std::vector<WidgetInfo> widgets;
    // Keyed by node handle, which stays meaningful because `document` lives as long as the map.
    std::map<pugi::xml_node, std::size_t> widgetIndex;
    for (pugi::xml_node node = document.first_child(); node; node = NextNode(node)) {
        if (Named(node, "widget")) {
            // The size before the push is the index the new widget gets.
            widgetIndex[node] = widgets.size();
            widgets.push_back(
                {node.attribute("class").value(), node.attribute("name").value(), {}});
            // The walk goes down into the widget next, so its properties are met after it is
            // registered; the at() lookups below rely on this.
            continue;
        }
        if (!Named(node, "property")) continue;
        // A property of a widget, or the text of an item of a list widget.
        const pugi::xml_node owner = node.parent();
        const std::string prop = node.attribute("name").value();
        // At most one of the two is set. They point into `widgets`, which does not grow again
        // before they are last used in this turn of the loop.
        WidgetInfo* widget = nullptr;
        WidgetInfo* list = nullptr;
        std::size_t index = 0;
        if (Named(owner, "widget")) {
            index = widgetIndex.at(owner);
            widget = &widgets[index];
        } else if (Named(owner, "item") && prop == "text" && Named(owner.parent(), "widget")) {
            list = &widgets[widgetIndex.at(owner.parent())];
        }
        // Properties of layouts, spacers and the like have neither kind of owner and are passed
        // over.
        if (!widget && !list) continue;
        for (const pugi::xml_node& value : node.children()) {
            // Only these value elements are read; others, such as a geometry's rect or an enum,
            // leave the control as it is.
            if (!Named(value, "string") && !Named(value, "bool") && !Named(value, "number"))
                continue;
            if (widget)
                ApplyProperty(widget->control, index, prop, ValueText(value));
            else
                list->control.items.push_back(ValueText(value));
        }
    }
    if (widgets.empty() || widgets[0].qtClass != "QDialog") {
        error = "the resource holds no dialog";
        return std::nullopt;
    }
    DialogResource r;
    r.name = name;
    r.caption = widgets[0].control.text;
    // Starts at 1 because widget 0 is the dialog, whose text has already become the caption.
    for (std::size_t k = 1; k < widgets.size(); ++k) {
        int id = ControlIdFromObjectName(widgets[k].objectName);
        if (id == 0) continue;
        // Numbers are compared, not names, so "id7" and "id007" collide. The whole resource is
        // refused, since a number must address exactly one control.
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
