// A small element of the tablet-exchange XML: a name, attributes in writing order, child
// elements and the text the element holds (empty for most: their values are attributes). Values
// build and read it; the exporter turns it into text (Deckcore itself links no XML library).
#pragma once

#include <string>
#include <utility>
#include <vector>

struct KXXMLElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<KXXMLElement> children;
    std::string text = {};

    // The value of an attribute, or null when the element has none of that name.
    const std::string* attribute(const std::string& key) const
    {
        for (const auto& [k, v] : attributes)
            if (k == key) return &v;
        return nullptr;
    }
    // Replaces the value of an attribute of that name, or adds it at the end.
    void setAttribute(const std::string& key, std::string value)
    {
        for (auto& [k, v] : attributes)
            if (k == key) {
                v = std::move(value);
                return;
            }
        attributes.emplace_back(key, std::move(value));
    }
    // The first child of that name, or null.
    const KXXMLElement* firstChild(const std::string& childName) const
    {
        for (const KXXMLElement& c : children)
            if (c.name == childName) return &c;
        return nullptr;
    }
};
