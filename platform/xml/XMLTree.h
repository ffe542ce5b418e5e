// Whole XML documents as element trees: an element is a name, attributes in written order,
// children and the text it holds directly.
//
// Reading goes through `XMLParser` with budgets for outside bytes: the input size, the nesting
// depth and the number of elements are bounded, and a document type declaration is refused, so
// no entity but the predefined ones is ever expanded (no entity bomb, no external entity). Text
// made only of white space is dropped from an element that has children (indentation); other
// text is kept as it stands, the pieces of an element joined.
//
// `readXMLTree` and `writeXMLTree` work on any node type with the members `name`, `attributes`
// (a vector of name-value pairs of strings), `children` (a vector of the node type) and `text`,
// so a library can keep its own element type.
#pragma once

#include "platform/xml/XMLWriter.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat {

struct XMLTreeLimits {
    size_t maxBytes = size_t(32) << 20;
    size_t maxDepth = 128;
    size_t maxElements = 2'000'000;
};

// What the reader tells as it reads: an element starts (with its attributes in order), text of
// the innermost open element, the innermost element ends.
class XMLTreeSink {
public:
    virtual ~XMLTreeSink() = default;
    virtual void startElement(std::string&& name, std::vector<std::pair<std::string, std::string>>&& attributes) = 0;
    virtual void characters(std::string_view text) = 0;
    virtual void endElement() = 0;
};

// Reads a document into `sink`; false (and a description in `error` when given) for a document
// that is malformed or passes a budget. The sink may have heard part of the document then.
bool readXMLTreeEvents(std::string_view text, XMLTreeSink& sink, const XMLTreeLimits& limits, std::string* error);

// The generic node type, for callers without one of their own.
struct XMLTreeNode {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<XMLTreeNode> children;
    std::string text = {};
};

template <class Node>
std::optional<Node> readXMLTree(std::string_view text, std::string* error = nullptr, const XMLTreeLimits& limits = {})
{
    struct Builder final : XMLTreeSink {
        std::optional<Node> root;
        std::vector<Node*> open;
        void startElement(std::string&& name, std::vector<std::pair<std::string, std::string>>&& attributes) override
        {
            Node* node;
            if (open.empty()) {
                root.emplace();
                node = &*root;
            } else {
                node = &open.back()->children.emplace_back();
            }
            node->name = std::move(name);
            node->attributes = std::move(attributes);
            open.push_back(node);
        }
        void characters(std::string_view chars) override
        {
            if (!open.empty()) open.back()->text.append(chars);
        }
        void endElement() override
        {
            Node* node = open.back();
            open.pop_back();
            if (!node->children.empty() && node->text.find_first_not_of(" \t\r\n") == std::string::npos)
                node->text.clear();
        }
    } builder;
    if (!readXMLTreeEvents(text, builder, limits, error)) return std::nullopt;
    return std::move(builder.root);
}

template <class Node> void writeXMLTreeElement(XMLWriter& writer, const Node& node)
{
    writer.startElement(node.name);
    for (const auto& [key, value] : node.attributes) writer.writeAttribute(key, value);
    if (!node.text.empty()) writer.writeText(node.text);
    for (const Node& child : node.children) writeXMLTreeElement(writer, child);
    writer.endElement();
}

template <class Node> std::string writeXMLTree(const Node& root)
{
    XMLWriter writer;
    writeXMLTreeElement(writer, root);
    return writer.finish();
}

} // namespace plat
