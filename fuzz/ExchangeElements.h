// Exchange-XML element trees described by fuzz input: a property list of elements { "name": text,
// "attributes": { text: text }, "children": [ element ], "text": text } (the exporter gives a
// tree its text form; the core reads trees). Nesting stops at eight levels and 64 children an element.
#pragma once

#include "deckcore/util/coding/KXXMLElement.h"
#include "platform/runtime/Value.h"

namespace fuzz {

inline KXXMLElement exchangeElementFrom(const plat::Value& description, int depth = 0)
{
    constexpr int MaximumDepth = 8;
    constexpr size_t MaximumChildren = 64;
    KXXMLElement element;
    if (!description.isDictionary()) return element;
    const plat::Dictionary& d = description.asDictionary();
    if (const plat::Value* name = d.find("name"); name && name->isString()) element.name = name->asString();
    if (const plat::Value* attributes = d.find("attributes"); attributes && attributes->isDictionary())
        for (const auto& [key, value] : attributes->asDictionary())
            if (value.isString()) element.setAttribute(key, value.asString());
    if (const plat::Value* text = d.find("text"); text && text->isString()) element.text = text->asString();
    if (depth >= MaximumDepth) return element;
    if (const plat::Value* children = d.find("children"); children && children->isArray())
        for (const plat::Value& child : children->asArray()) {
            if (element.children.size() >= MaximumChildren) break;
            element.children.push_back(exchangeElementFrom(child, depth + 1));
        }
    return element;
}

} // namespace fuzz
