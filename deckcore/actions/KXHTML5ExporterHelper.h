// What the web export's writers share: file names safe for the export's JSON, colours as CSS,
// styled text as HTML, and a card's painted background as a picture of the card's size.
//
// Styled text is written by the text layer's span writer, which that layer installs when the
// library loads (`setAttributedStringHTMLWriter`); without one no text becomes HTML.
#pragma once

#include "platform/runtime/Object.h"

#include <optional>
#include <string>
#include <string_view>

class KXCard;
class KXNewMedia;

namespace plat {
class AttributedString;
class Color;
class PlatformImage;
} // namespace plat

class KXHTML5ExporterHelper {
public:
    KXHTML5ExporterHelper() = delete;

    // The text in lower case with every character dropped that is not a lower-case ASCII letter,
    // a decimal digit, "-" or "_".
    static std::string JSonCorrectFilenameWithString(std::string_view text);
    // The item's UID in lower case with the extension of its media type (a quoted four-character
    // type through the media type table; "aac" written "m4a"); the bare UID without a type; empty
    // without an item or UID. The document type changes nothing.
    static std::string JSonCorrectFilenameForMedia(const KXNewMedia* media);
    static std::string JSonCorrectFilenameForMediaAndDocumentType(const KXNewMedia* media, const std::string&)
    {
        return JSonCorrectFilenameForMedia(media);
    }
    // "Resources/" and the item's file name; empty when the item has no file name.
    static std::string resourcePathForMedia(const KXNewMedia* media);

    // The card's painted background drawn at the origin of a picture of the card's size; null
    // when the card has no painted picture.
    static plat::Ref<plat::PlatformImage> defaultCardBackgroundImageForCard(KXCard* card);

    // "#rrggbb" (each component times 255, the fraction dropped); none for a colour without RGB
    // components (patterns, gradients).
    static std::optional<std::string> HTMLStringWithColor(const plat::Color* color);
    // "rgba(r,g,b,a)" with the components as above and the alpha written "%f"; none likewise.
    static std::optional<std::string> HTMLStringWithRGBAColor(const plat::Color* color);

    // The styled text as HTML, adapted for browsers; empty for empty text or when no writer is
    // installed.
    static std::string HTML5StringWithAttributedString(const plat::AttributedString& text);
    using AttributedStringHTMLWriter = std::string (*)(const plat::AttributedString& text);
    static void setAttributedStringHTMLWriter(AttributedStringHTMLWriter writer);

    // Moves every "; line-height: " declaration behind the "font: " declaration that follows it
    // (the font shorthand would reset it), and puts a no-break space and a space twice after each
    // opening of a tab span so that browsers keep its width. A line-height declaration that no
    // font declaration follows stays where it is.
    static std::string HTMLStringAdaptedToBrowsersSpecific(std::string_view html);
};
