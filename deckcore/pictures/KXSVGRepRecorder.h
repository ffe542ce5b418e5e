// Records the shape elements of an SVG file as the list that bezier paths take as their SVG
// representation (`setExtraSVGRep`): one one-entry dictionary {element name → attributes} for
// every element inside the "svg" element, nested ones included, in document order.
//
// The one parser delegate of every reader of SVG files (the SVG loader and the catalogues of
// line endings and dashes), so that they all read a file alike:
// - the document start puts the recorder outside "svg"; the start of an element named exactly
//   "svg" (no namespace processing: "svg:svg" is another name) puts it inside and keeps that
//   element's attributes; any other element started inside is recorded; the end of an "svg"
//   element puts it outside again, so a nested "svg" ends the recording at its own end;
// - a parse error drops the whole list;
// - more than `kMaxElements` recorded elements or `kMaxAttributeBytes` of names and attribute
//   text abort the parse and drop the list, as an error would (a small file with entities can
//   grow large).
#pragma once

#include "platform/runtime/Value.h"
#include "platform/xml/XMLParser.h"

#include <cstddef>
#include <optional>
#include <string>

class KXSVGRepRecorder : public plat::XMLParserDelegate {
public:
    static constexpr size_t kMaxElements = 1'000'000;
    static constexpr size_t kMaxAttributeBytes = size_t(64) << 20;

    // Other limits are for tests.
    explicit KXSVGRepRecorder(size_t maxElements = kMaxElements, size_t maxAttributeBytes = kMaxAttributeBytes)
        : maxElements_(maxElements)
        , maxAttributeBytes_(maxAttributeBytes)
    {
    }

    // The recorded list (an array), or null when no element was recorded inside "svg" or the
    // parse failed.
    plat::Value representation() const;
    // The attributes of the last "svg" element entered (empty before one).
    const plat::Dictionary& svgAttributes() const { return svgAttributes_; }

    // Parses with the recorder as delegate and answers `representation()`, null also when the
    // parse did not end well.
    plat::Value recordFromParser(plat::XMLParser& parser);
    // The representation of a file's SVG document; null when the file cannot be read or parsed.
    static plat::Value representationOfFile(const std::string& path);

    void parserDidStartDocument(plat::XMLParser& parser) override;
    void didStartElement(plat::XMLParser& parser, const std::string& name, const plat::Dictionary& attributes) override;
    void didEndElement(plat::XMLParser& parser, const std::string& name) override;
    void parseErrorOccurred(plat::XMLParser& parser, const plat::Error& error) override;

private:
    size_t maxElements_;
    size_t maxAttributeBytes_;
    std::optional<plat::Array> elements_;
    plat::Dictionary svgAttributes_;
    size_t attributeBytes_ = 0;
    bool isInSVGElement_ = false;
};
