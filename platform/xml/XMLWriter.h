// A streaming XML writer: elements, attributes and text go out in the order they are given and
// come back as one document in UTF-8 with the declaration version "1.0", encoding "UTF-8",
// children indented by two blanks per level, and an element without content closed as "<a/>".
// Text and attribute values are escaped as XML needs; text that is not valid UTF-8 has its bad
// bytes replaced by U+FFFD so the document stays readable.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace plat {

class XMLWriter {
public:
    XMLWriter();
    ~XMLWriter();
    XMLWriter(const XMLWriter&) = delete;
    XMLWriter& operator=(const XMLWriter&) = delete;

    void startElement(std::string_view name);
    // Only right after `startElement` or another attribute.
    void writeAttribute(std::string_view name, std::string_view value);
    void writeText(std::string_view text);
    void endElement();

    // Closes every open element and answers the document; the writer is then spent (later calls
    // do nothing and `finish` answers the same text again).
    std::string finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace plat
