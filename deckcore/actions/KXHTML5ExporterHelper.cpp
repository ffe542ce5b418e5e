/*
 * Turns model values into the names and text that the web export uses: media file names and paths,
 * CSS colours, a picture of a card's background and HTML for styled text. Styled text takes two
 * steps: a writer installed beforehand produces the HTML, then HTMLStringAdaptedToBrowsersSpecific
 * rearranges it for browsers. The writer is one pointer shared by the whole process. Missing input
 * gives an empty string, null or no value instead of an error, so callers have to test the result.
 */
#include "deckcore/actions/KXHTML5ExporterHelper.h"

#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/util/graphics/KXGradientColor.h"
#include "deckcore/util/objects/KXUID.h"
#include "paintkit/core/BTImage.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/PlatformImage.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

KXHTML5ExporterHelper::AttributedStringHTMLWriter htmlWriter = nullptr;

// The components of a colour that has red, green and blue of its own; none for patterns and
// gradients.
std::optional<plat::RGBA> rgbComponents(const plat::Color* color)
{
    // Patterns and gradients are ruled out before rgba() is asked, and both colour functions then
    // answer no value.
    if (!color || color->pattern() || plat::objectCast<KXGradientColor>(const_cast<plat::Color*>(color)))
        return std::nullopt;
    return color->rgba();
}

// A component times 255 with the fraction dropped (0.999 gives 254).
int channel(double component) { return int(std::clamp(component, 0.0, 1.0) * 255); }

} // namespace

std::string KXHTML5ExporterHelper::JSonCorrectFilenameWithString(std::string_view text)
{
    std::string name;
    name.reserve(text.size());
    // Bytes are taken as unsigned because std::tolower is undefined for negative values.
    // Characters outside the set are dropped, not replaced: "My Card_1.png" becomes "mycard_1png",
    // and different texts can give the same name.
    for (unsigned char c : text) {
        const char lower = char(std::tolower(c));
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '-' || lower == '_')
            name += lower;
    }
    return name;
}

std::string KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(const KXNewMedia* media)
{
    if (!media || !media->mediaUID()) return {};
    std::string name = media->mediaUID()->stringValue();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const std::string type = media->mediaType();
    // Without a known type or extension the bare lower-case UID is the name, with no trailing dot.
    if (type.empty()) return name;
    std::string extension = KXNewMedia::extensionForMediaType(type);
    // Both audio extensions end up as "m4a", so "aac" media is named with that ending.
    if (extension == "aac" || extension == "m4a") extension = "m4a";
    if (extension.empty()) return name;
    return name + "." + extension;
}

std::string KXHTML5ExporterHelper::resourcePathForMedia(const KXNewMedia* media)
{
    const std::string name = JSonCorrectFilenameForMedia(media);
    return name.empty() ? std::string() : "Resources/" + name;
}

plat::Ref<plat::PlatformImage> KXHTML5ExporterHelper::defaultCardBackgroundImageForCard(KXCard* card)
{
    if (!card) return nullptr;
    // Only a card that can answer an image drawable through BTCGImage gets a picture; otherwise
    // the result is null.
    auto* painted = plat::query<BTCGImage>(card->queryImageWithRequiredProtocols({ &BTCGImage::protocol() }));
    if (!painted) return nullptr;
    plat::Ref<plat::PlatformImage> picture = plat::PlatformImage::create(card->cardSize());
    // Drawing needs the focus context, which exists between lockFocus and unlockFocus; when the
    // lock fails, nothing has been drawn and null is returned.
    if (!picture->lockFocus()) return nullptr;
    painted->drawInCGContextAtPoint(*picture->focusContext(), plat::Point(0, 0));
    picture->unlockFocus();
    return picture;
}

std::optional<std::string> KXHTML5ExporterHelper::HTMLStringWithColor(const plat::Color* color)
{
    const std::optional<plat::RGBA> c = rgbComponents(color);
    if (!c) return std::nullopt;
    char buffer[16];
    // Alpha is left out here. Red 1.0, green 0.5 and blue 0 give 255, 127 and 0, so "#ff7f00".
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", channel(c->red), channel(c->green), channel(c->blue));
    return std::string(buffer);
}

std::optional<std::string> KXHTML5ExporterHelper::HTMLStringWithRGBAColor(const plat::Color* color)
{
    const std::optional<plat::RGBA> c = rgbComponents(color);
    if (!c) return std::nullopt;
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "rgba(%d,%d,%d,%f)", channel(c->red), channel(c->green), channel(c->blue),
        std::clamp(c->alpha, 0.0, 1.0));
    return std::string(buffer);
}

void KXHTML5ExporterHelper::setAttributedStringHTMLWriter(AttributedStringHTMLWriter writer) { htmlWriter = writer; }

std::string KXHTML5ExporterHelper::HTML5StringWithAttributedString(const plat::AttributedString& text)
{
    // Until a writer has been set, styled text gives an empty string.
    if (!htmlWriter) return {};
    const std::string html = htmlWriter(text);
    if (html.empty()) return {};
    return HTMLStringAdaptedToBrowsersSpecific(html);
}

std::string KXHTML5ExporterHelper::HTMLStringAdaptedToBrowsersSpecific(std::string_view html)
{
    // In CSS the font shorthand resets line-height, so a line height written before it is lost.
    // The loop moves it behind: "margin: 0; line-height: 14px; font: 12px Arial" becomes "margin:
    // 0; font: 12px Arial; line-height: 14px".
    static constexpr std::string_view lineHeight = "; line-height: ";
    static constexpr std::string_view font = "font: ";
    std::string out;
    out.reserve(html.size() + 64);
    size_t at = 0;
    while (at < html.size()) {
        const size_t marker = html.find(lineHeight, at);
        if (marker == std::string_view::npos) {
            out.append(html.substr(at));
            break;
        }
        out.append(html.substr(at, marker - at));
        size_t valueEnd = html.find_first_of(";\"", marker + lineHeight.size());
        if (valueEnd == std::string_view::npos) valueEnd = html.size();
        // The held piece starts with its own "; ", so it can be appended directly after the font
        // value, and the text left behind still has its separators.
        const std::string_view held = html.substr(marker, valueEnd - marker);
        const size_t fontAt = html.find(font, valueEnd);
        if (fontAt == std::string_view::npos) {
            // No font declaration follows: the declaration stays where it is.
            out.append(held);
            at = valueEnd;
            continue;
        }
        out.append(html.substr(valueEnd, fontAt - valueEnd));
        size_t fontEnd = html.find_first_of(";\"", fontAt);
        if (fontEnd == std::string_view::npos) fontEnd = html.size();
        out.append(html.substr(fontAt, fontEnd - fontAt));
        out.append(held);
        // Scanning resumes after the moved declaration in the input, so the copy just written to
        // the output is not found again.
        at = fontEnd;
        while (at < html.size() && (html[at] == ';' || html[at] == '"')) out += html[at++];
    }

    // Tab spans keep their width in browsers only with spaces that do not collapse.
    static constexpr std::string_view tabSpan = "class=\"apple-tab-span\" style=\"white-space:pre\">";
    static constexpr std::string_view spaces = "\u00a0 \u00a0 ";
    // The search runs on a lower-case copy so that tags match in either case. The copy has the
    // same length, so positions found in it are valid in the original text, from which the result
    // is taken.
    std::string lowered(out.size(), '\0');
    std::transform(out.begin(), out.end(), lowered.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::string result;
    result.reserve(out.size());
    size_t from = 0;
    for (size_t found = lowered.find(tabSpan); found != std::string::npos; found = lowered.find(tabSpan, from)) {
        // Copies up to and including the opening tag, then adds the spaces; the span's own content
        // follows with the next piece.
        result.append(out, from, found + tabSpan.size() - from);
        result.append(spaces);
        from = found + tabSpan.size();
    }
    result.append(out, from, std::string::npos);
    return result;
}
