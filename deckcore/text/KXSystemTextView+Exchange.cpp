// The exchange-XML element and the web-export dictionary of a text-view object, and the styled
// spans it offers hosts for HTML.
//
// The styled text inside "richText" is the attributed string's keyed archive, base64-encoded in
// the element's "archive" attribute (the host's exchange writer gives it its final form). Colours
// read from "backgroundColor" are kept within 0...1, and a part that is not a finite number sets no
// colour. A pattern background travels as a PNG item: named by a new UID in the exchange XML
// ("backgroundColorUID"), "background" in the web export. Span text is escaped for HTML; the span
// writer is the web export's writer of styled text.
#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/actions/KXHTML5ExporterHelper.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXExportContext.h"
#include "deckcore/model/KXUserObjectExchange.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXUserObject+KXUserObjectVisualExtensions.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/util/coding/KXExchangeValues.h"
#include "deckcore/util/graphics/KXGradientColor.h"
#include "deckcore/util/graphics/NSColor+EXColorValue.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/graphics/Shadow.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/Font.h"
#include "platform/text/FontManager.h"
#include "platform/text/ParagraphStyle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glib.h>
#include <optional>

namespace {

// Formats one number. The pattern must hold exactly one conversion for a double, since nothing
// checks it against the argument. The result is cut at 63 characters, so "%.1f" of a huge value
// such as 1e100 loses its tail instead of running past the buffer.
std::string format(const char* pattern, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// The colour in sRGB components, or nothing when it has none (patterns, gradients).
std::optional<plat::RGBA> solidComponents(const plat::Color* color)
{
    // Patterns and gradients are turned away before rgba() is asked, so a caller that gets a value
    // can rely on real components. A null colour gives nothing as well. The cast only drops const
    // for the type test; the colour isn't changed.
    if (!color || color->pattern() || plat::objectCast<KXGradientColor>(const_cast<plat::Color*>(color)))
        return std::nullopt;
    return color->rgba();
}

// "#rrggbb" of a colour known to have components.
std::string hexColor(const plat::Color* color)
{
    // An empty string comes back if the helper has no answer. Callers in these spans and styles
    // test solidComponents first, so they don't write a "color:" entry for a pattern.
    return KXHTML5ExporterHelper::HTMLStringWithColor(color).value_or(std::string());
}

// A PNG item of the pattern cell of `color` named `name`; null for a colour without a pattern.
plat::Ref<KXNewMedia> patternMedia(const plat::Color* color, const std::string& name)
{
    // Null comes back at three points: no pattern, no cell image, or a cell that encodes to no
    // bytes. Callers therefore need a way to go on without the item even when the colour does have
    // a pattern.
    if (!color || !color->pattern()) return nullptr;
    plat::Ref<plat::Image> cell = KXPatternImageOfColor(color);
    if (!cell) return nullptr;
    const plat::Data png = cell->encode(plat::ImageFileType::PNG);
    if (png.empty()) return nullptr;
    return KXNewMedia::initWithDataNameType(png, name, "png");
}

// The span writer as the web export's writer of styled text.
[[maybe_unused]] const bool kHTMLWriterInstalled = [] {
    // The constant exists so that this call runs during static initialisation, with no setup call
    // needed elsewhere. The writer passes null for areColorsSolid because its signature returns
    // only the markup.
    KXHTML5ExporterHelper::setAttributedStringHTMLWriter([](const plat::AttributedString& text) {
        return KXSystemTextView::htmlStringFromAttributedString(text, nullptr);
    });
    return true;
}();

// `&`, `<` and `>` as entities, then line feeds as line breaks.
std::string htmlEscaped(const std::string& text)
{
    // One pass over the characters, so the ampersand of an entity just written is never escaped
    // again. Replacing in several passes would need the ampersand handled first. Working byte by
    // byte is fine for UTF-8, as the bytes of a multi-byte character never equal these ASCII
    // characters.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\n':
            out += "<br>";
            break;
        default:
            out += c;
        }
    }
    return out;
}

const char* bit(bool flag) { return flag ? "1" : "0"; }

} // namespace

// MARK: Exchange XML

void KXSystemTextView::storeLocalPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context)
{
    KXSystemObject::storeLocalPropertiesInXMLElementRepresentation(element, context);
    // The element is added even when there is no text to archive, and then carries at most the
    // uid. On import, an element from which no archive can be read marks the object as empty.
    KXXMLElement rich { "richText", {}, {} };
    if (plat::Ref<plat::AttributedString> text = quorText()) KXExchangeSetStyledTextArchive(rich, *text);
    if (KXUID* uid = quorUID()) rich.setAttribute("uid", uid->stringValue());
    element.children.push_back(std::move(rich));
}

void KXSystemTextView::storeSharedPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context)
{
    KXSystemObject::storeSharedPropertiesInXMLElementRepresentation(element, context);
    element.children.push_back(XMLTextBehaviorElementInContext(context));
}

KXXMLElement KXSystemTextView::XMLTextBehaviorElementInContext(plat::Object* context)
{
    // Flags are written as "1" or "0". The border type is reduced to bordered or not: a type of 3
    // is written as "1" and comes back from the import as type 1.
    KXXMLElement behavior { "textBehavior", {}, {} };
    behavior.setAttribute("bordered", bit(borderType() != 0));
    behavior.setAttribute("editable", bit(isEditable()));
    behavior.setAttribute("scrollable", bit(isScrollable()));
    behavior.setAttribute("rotatable", bit(isRotatableText()));
    behavior.setAttribute("drawBackground", bit(!isTransparent()));
    if (backgroundColor() && backgroundColor()->pattern()) {
        // Each call makes a new UID, so exporting the same object twice names its pattern item
        // differently. The item and the attribute must carry the same UID, which is why the
        // attribute is taken from the media itself.
        plat::Ref<KXUID> name = KXUID::UID();
        if (plat::Ref<KXNewMedia> media = patternMedia(backgroundColor(), name->stringValue());
            media && media->mediaUID()) {
            if (auto* exportContext = plat::query<KXExportContext>(context)) exportContext->addMedia(media.get());
            behavior.setAttribute("backgroundColorUID", media->mediaUID()->stringValue());
            // A pattern background leaves here without a "backgroundColor" attribute. If no item
            // could be made, the code goes on below and writes a plain colour instead.
            return behavior;
        }
    }
    // Opaque black is written when the background has no components: no colour at all, a gradient,
    // or a pattern that gave no item. Whether the background is drawn is told separately by
    // "drawBackground".
    plat::RGBA c { 0, 0, 0, 1 };
    if (std::optional<plat::RGBA> components = solidComponents(backgroundColor())) c = *components;
    char buffer[160];
    // Always four parts, in the order the import splits them. Opaque red gives
    // "1.00000000,0.00000000,0.00000000,1.00000000", 43 characters, well within the buffer.
    std::snprintf(buffer, sizeof buffer, "%.8f,%.8f,%.8f,%.8f", c.red, c.green, c.blue, c.alpha);
    behavior.setAttribute("backgroundColor", buffer);
    return behavior;
}

void KXSystemTextView::importLocalPropertiesFromXMLElementRepresentation(
    const KXXMLElement& element, plat::Object* context)
{
    KXSystemObject::importLocalPropertiesFromXMLElementRepresentation(element, context);
    const KXXMLElement* rich = element.firstChild("richText");
    // A missing "richText" element and an archive that can't be read are treated alike: the text
    // is left untouched and only the empty flag is set.
    plat::Ref<plat::AttributedString> text = rich ? KXExchangeStyledTextArchive(*rich) : nullptr;
    if (text)
        setQuorText(*text);
    else
        isEmpty_ = true;
}

void KXSystemTextView::importSharedPropertiesFromXMLElementRepresentation(
    const KXXMLElement& element, plat::Object* context)
{
    KXSystemObject::importSharedPropertiesFromXMLElementRepresentation(element, context);
    const KXXMLElement* behavior = element.firstChild("textBehavior");
    // Without a "textBehavior" element each flag reads as false, so the object ends up without
    // border, not editable, not scrollable, not rotatable and transparent. The settings are
    // assigned in every case, not only when present.
    auto flag = [&](const char* name) { return behavior && KXExchangeBoolValue(behavior->attribute(name)); };
    setBorderType(flag("bordered") ? 1 : 0);
    setEditable(flag("editable"));
    setTransparent(!flag("drawBackground"));
    setScrollable(flag("scrollable"));
    setRotatableText(flag("rotatable"));
    const std::string* colour = behavior ? behavior->attribute("backgroundColor") : nullptr;
    // With no colour attribute the object keeps the background it has. An element that names a
    // pattern by "backgroundColorUID" also ends here, since the export writes one attribute or the
    // other.
    if (!colour) return;
    std::vector<std::string> parts;
    size_t start = 0;
    // Splits at commas and keeps empty parts, so "1,,0" gives three parts with an empty one in the
    // middle. The last part has no comma after it and ends the loop.
    while (true) {
        const size_t comma = colour->find(',', start);
        parts.push_back(colour->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (parts.size() < 3) return;
    // Alpha starts at 1 and is read only when there are exactly four parts; with three, or with
    // more than four, it stays 1. For example "1.5,0.2,-1" becomes red 1, green 0.2, blue 0, alpha
    // 1.
    double components[4] = { 0, 0, 0, 1 };
    for (size_t i = 0; i < 4; ++i) {
        if (i == 3 && parts.size() != 4) break;
        std::optional<double> value = KXExchangeFiniteNumber(parts[i]);
        // Leaves before the background is set, so one bad part keeps the whole old colour rather
        // than mixing old and new components.
        if (!value) return;
        components[i] = std::clamp(*value, 0.0, 1.0);
    }
    setBackgroundColor(plat::Color::createSRGB(components[0], components[1], components[2], components[3]).get());
}

// MARK: Web export

plat::Value KXSystemTextView::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value base = KXSystemObject::HTML5DictionaryRepresentationInContext(context);
    plat::Dictionary d = base.isDictionary() ? base.asDictionary() : plat::Dictionary {};
    plat::AutoreleasePool pool;
    d.set("type", plat::Value("text"));
    // The flag decides here, not the length of the text: loading an older document can set it for
    // a text that has characters. "cssString" and "text" therefore don't exclude each other.
    if (isEmpty_) {
        std::string css = "font-family:" + quorFontFamily() + ";" + format("font-size:%.2fpx;", quorFontSize());
        if (isQuorItalic()) css += "font-style:italic;";
        if (isQuorBold()) css += "font-weight:bold;";
        if (isQuorUnderlined()) css += "text-decoration:underline;";
        plat::Ref<plat::Color> colour = textColor();
        // For a pattern or gradient colour both entries are left out. The hex form has no alpha,
        // so alpha travels as opacity: half-transparent black ends in "opacity:0.50;".
        if (std::optional<plat::RGBA> c = solidComponents(colour.get()))
            css += "color:" + hexColor(colour.get()) + ";" + format("opacity:%.2f;", c->alpha);
        d.set("cssString", plat::Value(css));
    }
    const std::string html
        = KXHTML5ExporterHelper::HTML5StringWithAttributedString(*quorTextExtendedWithMandatoryHTMLAttributes());
    if (!html.empty()) d.set("text", plat::Value(html));
    // The view writes its own shadow entry, for an empty view only: the base's goes.
    d.set("hasShadow", plat::Value("0"));
    d.remove("shadow");
    // Both answers are taken once and steer the rest. A turned text that has characters is always
    // a picture; a turned text without any takes the rotatable branch but gets no picture.
    const bool asImage = willBeExportedAsImage();
    const bool rotated = isRotatableText() && !isRotationAngleZero();
    if (!rotated) {
        if (isEmpty_ && isQuorShadowEnabled() && !asImage) {
            d.set("hasShadow", plat::Value("1"));
            // The vertical offset changes sign because CSS counts y downwards: a height of -3 is
            // written as "3.0".
            const plat::Size offset = quorShadowOffset();
            d.set("shadow",
                plat::Value(plat::Dictionary { { "xOffset", plat::Value(format("%.1f", offset.width)) },
                    { "yOffset", plat::Value(format("%.1f", -offset.height)) },
                    { "blur", plat::Value(format("%.1f", quorShadowBlurRadius())) } }));
        }
        d.set("textType", plat::Value("scrollable"));
        d.set("drawScrollBar", plat::Value(bit(hasVerticalScroller())));
        d.set("drawFrame", plat::Value(bit(borderType() != 0)));
        d.set("isScrollable", plat::Value(bit(isScrollable())));
        d.set("isReadOnly", plat::Value(bit(!isEditable())));
        // The order of the cases matters. A pattern is tried first, but only for a text that isn't
        // rotatable; a rotatable text is always "transparent", whatever its background. A pattern
        // that gives no resource path sets neither "background" nor "backgroundColor" here.
        plat::Color* background = backgroundColor();
        if (background && background->pattern() && !isRotatableText()) {
            plat::Ref<KXNewMedia> media = patternMedia(background, "background");
            const std::string path = KXHTML5ExporterHelper::resourcePathForMedia(media.get());
            if (!path.empty()) {
                if (auto* web = plat::query<KXHTML5ExportContext>(context)) web->addMedia(media.get());
                d.set("background", plat::Value(path));
            }
        } else if (isRotatableText() || !background || background->alpha() == 0) {
            d.set("backgroundColor", plat::Value("transparent"));
        } else if (std::optional<std::string> rgba = KXHTML5ExporterHelper::HTMLStringWithRGBAColor(background)) {
            d.set("backgroundColor", plat::Value(*rgba));
        }
    } else {
        d.set("textType", plat::Value("rotatable"));
        d.set("rotationAngle", plat::Value("0"));
    }
    if (asImage) {
        // The object as a picture, placed where its drawing with shadow lands on the card.
        if (plat::Ref<plat::PlatformImage> picture = imageForHTML5Export()) {
            const plat::Size size = picture->size();
            // Pixel extents are rounded up so that a fraction isn't cut off: 120.2 becomes 121.
            // Zero, negative, infinite and NaN extents become 0, which also keeps the conversion
            // to an integer defined.
            const auto whole = [](double extent) {
                return extent > 0 && std::isfinite(extent) ? int64_t(std::ceil(extent)) : int64_t(0);
            };
            const plat::Data png = quorPNGRepresentationWithWideHigh(*picture, whole(size.width), whole(size.height));
            // The object's own UID gives the picture the same name at each export; only an object
            // without one gets a fresh name.
            const std::string name = (quorUID() ? quorUID()->stringValue() : KXUID::UID()->stringValue()) + ".png";
            plat::Ref<KXNewMedia> media = png.empty() ? nullptr : KXNewMedia::initWithDataNameType(png, name, "png");
            const std::string path = KXHTML5ExporterHelper::resourcePathForMedia(media.get());
            if (!path.empty()) {
                if (auto* web = plat::query<KXHTML5ExportContext>(context)) web->addMedia(media.get());
                // The position and size entries are replaced together with the image path, and
                // only once there is a path. If the picture can't be made, the frame from the base
                // dictionary stays. The size written is the picture's own, not the one rounded up
                // for the PNG.
                const plat::Rect bounds = KXUserObjectVisualExtensions::affineFrameBoundingRectIncludingShadow(this);
                d.set("textImage", plat::Value(path));
                d.set("xCoord", plat::Value(format("%.1f", bounds.origin.x)));
                d.set("yCoord", plat::Value(format("%.1f", bounds.origin.y)));
                d.set("xSize", plat::Value(format("%.1f", size.width)));
                d.set("ySize", plat::Value(format("%.1f", size.height)));
            }
        }
    } else if (isRotatableText()) {
        // A rotatable text that isn't a picture is made 5 wider: an "xSize" of "120.0" becomes
        // "125.0". The entry is a string in this dictionary, so it is parsed and formatted again;
        // one that isn't a finite number stays as it was.
        if (const plat::Value* width = d.find("xSize"); width && width->isString())
            if (std::optional<double> w = KXExchangeFiniteNumber(width->asString()))
                d.set("xSize", plat::Value(format("%.1f", *w + 5)));
    }
    return plat::Value(std::move(d));
}

bool KXSystemTextView::willBeExportedAsImage()
{
    // A turned text is a picture whenever it has characters, whatever its colours. Any other text
    // is a picture only when some run has a foreground colour without plain components, such as a
    // pattern or gradient, which a span's style can't express.
    if (isRotatableText() && !isRotationAngleZero()) return quorText()->length() > 0;
    return !hasNotSolidColorComponentsInString(*quorText());
}

plat::Ref<plat::PlatformImage> KXSystemTextView::imageForHTML5Export()
{
    // Holds the object until its scroll position has been put back.
    plat::Ref<KXSystemTextView> keep(this);
    // Both positions are read before either is set, then the text is drawn from its beginning, not
    // from where the user had scrolled. A return added between here and the restoring calls would
    // leave the view scrolled to the top.
    const double vertical = verticalScrollPosition();
    const double horizontal = horizontalScrollPosition();
    setVerticalScrollPosition(0);
    setHorizontalScrollPosition(0);
    plat::Ref<plat::PlatformImage> picture = KXUserObjectVisualExtensions::imageForHTML5Export(this);
    setVerticalScrollPosition(vertical);
    setHorizontalScrollPosition(horizontal);
    return picture;
}

// Returns the text unchanged. The web export dereferences the result, so an override or a change
// here must not return null.
plat::Ref<plat::AttributedString> KXSystemTextView::quorTextExtendedWithMandatoryHTMLAttributes() { return quorText(); }

bool KXSystemTextView::hasNotSolidColorComponentsInString(const plat::AttributedString& text)
{
    // The result is true when each foreground colour found has plain components, and callers
    // negate it to ask for patterns and gradients. Runs without the attribute count as solid, so
    // an empty text gives true. A value that isn't a colour at all gives false.
    bool solid = true;
    text.forEachRun({ 0, text.length() }, [&](plat::Range, const plat::Dictionary& attributes) {
        if (const plat::Value* colour = attributes.find(plat::ForegroundColorAttributeName))
            if (!solidComponents(colour->asObject<plat::Color>())) solid = false;
    });
    return solid;
}

bool KXSystemTextView::hasUnsupportedAttribute(const std::string& attribute)
{
    bool found = false;
    plat::Ref<plat::AttributedString> text = quorText();
    text->forEachRun({ 0, text->length() }, [&](plat::Range, const plat::Dictionary& attributes) {
        // Only presence counts, not the value: a stroke width of 0 is found just like one of 3. A
        // stored null counts as absent.
        if (const plat::Value* value = attributes.find(attribute); value && !value->isNull()) found = true;
    });
    return found;
}

plat::Value KXSystemTextView::HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType)
{
    plat::Value base = KXSystemObject::HTML5UnsupportedFeaturesForDocumentType(documentType);
    plat::Array features = base.isArray() ? base.asArray() : plat::Array {};
    // The base list may already hold a key, so each one is added only once.
    auto add = [&](const char* key) {
        if (std::find(features.begin(), features.end(), plat::Value(key)) == features.end())
            features.push_back(plat::Value(key));
    };
    // These two conditions are repeated in hasUnsupportedHTML5FeaturesForDocumentType. Change them
    // together, or the yes-or-no answer and the list will disagree.
    if (hasUnsupportedAttribute(plat::StrokeWidthAttributeName)) add("KXHTML5UnsupportedFeatureTextObjectOutline");
    if (isScrollable() && !hasNotSolidColorComponentsInString(*quorText()))
        add("KXHTML5UnsupportedFeatureTextObjectColor");
    return plat::Value(std::move(features));
}

bool KXSystemTextView::hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType)
{
    // The checks stop at the first that holds, so the text's colours are scanned only for a
    // scrollable text without other unsupported features.
    return KXSystemObject::hasUnsupportedHTML5FeaturesForDocumentType(documentType)
        || hasUnsupportedAttribute(plat::StrokeWidthAttributeName)
        || (isScrollable() && !hasNotSolidColorComponentsInString(*quorText()));
}

std::string KXSystemTextView::htmlStringFromAttributedString(const plat::AttributedString& text, bool* areColorsSolid)
{
    // Starts as true and can only turn false, so one run without plain colour components decides
    // for the whole text. An empty text gives an empty string and true. Callers that don't need
    // the answer pass null.
    if (areColorsSolid) *areColorsSolid = true;
    std::string html;
    text.forEachRun({ 0, text.length() }, [&](plat::Range range, const plat::Dictionary& attributes) {
        std::string style = "<span style=\"";
        if (const auto* font = attributes.find(plat::FontAttributeName)
                ? attributes.find(plat::FontAttributeName)->asObject<plat::Font>()
                : nullptr) {
            style += format("font-size:%3.2fpx;", font->size());
            // The descent is taken without its sign, since fonts may report it as negative. An
            // ascent of 11, a descent of -3 and a leading of 1 give "line-height:15.00px;".
            style += format("line-height:%3.2fpx;", font->ascent() + std::fabs(font->descent()) + font->leading());
            style += "font-family:" + htmlEscaped(font->familyName()) + ", default;";
            const uint64_t traits = plat::FontManager::shared().traitsOfFont(*font);
            if (traits & plat::FontManager::ItalicTrait) style += "font-style:italic;";
            if (traits & plat::FontManager::BoldTrait) style += "font-weight:bold;";
            const plat::Value* underline = attributes.find(plat::UnderlineStyleAttributeName);
            const plat::Value* strike = attributes.find(plat::StrikethroughStyleAttributeName);
            const bool underlined = underline && underline->isNumber() && underline->asInt() != 0;
            const bool struck = strike && strike->isNumber() && strike->asInt() != 0;
            // Both lines go into one declaration, because a second "text-decoration" in the same
            // style would replace the first.
            if (underlined)
                style += std::string("text-decoration:underline") + (struck ? " line-through" : "") + ";";
            else if (struck)
                style += "text-decoration:line-through;";
        }
        if (const plat::Value* colour = attributes.find(plat::ForegroundColorAttributeName)) {
            // The opacity applies to the whole span, so its shadow and decoration fade along with
            // the letters.
            if (std::optional<plat::RGBA> c = solidComponents(colour->asObject<plat::Color>()))
                style += "color:" + hexColor(colour->asObject<plat::Color>()) + ";" + format("opacity:%.2f;", c->alpha);
            else if (areColorsSolid)
                *areColorsSolid = false;
        }
        if (const plat::Value* paragraph = attributes.find(plat::ParagraphStyleAttributeName)) {
            if (const auto* p = paragraph->asObject<plat::ParagraphStyle>()) {
                // "text-align" has no effect on an inline element, so the right, centred and
                // justified cases also turn the span into an inline block with an inherited width.
                // Left and any other value need no block and stay inline.
                switch (p->alignment()) {
                case 3:
                    style += "text-align:justify;display: inline-block; width:inherit;";
                    break;
                case 2:
                    style += "text-align:center;display: inline-block; width:inherit;";
                    break;
                case 1:
                    style += "text-align:right;display: inline-block; width:inherit;";
                    break;
                default:
                    style += "text-align:left;";
                }
            }
        }
        if (const plat::Value* shadowValue = attributes.find(plat::ShadowAttributeName)) {
            if (const auto* shadow = shadowValue->asObject<plat::Shadow>()) {
                // The platform's default shadow colour is black at a third.
                plat::Ref<plat::Color> shade = shadow->shadowColor() ? plat::Ref<plat::Color>(shadow->shadowColor())
                                                                     : plat::Color::createSRGB(0, 0, 0, 1.0 / 3);
                const std::string rgba = KXHTML5ExporterHelper::HTMLStringWithRGBAColor(shade.get()).value_or("");
                char buffer[200];
                // The vertical offset is negated as in the shadow dictionary above. An offset of 2
                // by -3 with a blur radius of 4 starts "text-shadow: 2.000000px 3.000000px
                // 4.000000px".
                std::snprintf(buffer, sizeof buffer, "text-shadow: %fpx %fpx %fpx %s;", shadow->shadowOffset().width,
                    -shadow->shadowOffset().height, shadow->shadowBlurRadius(), rgba.c_str());
                style += buffer;
            }
        }
        if (const plat::Value* kern = attributes.find(plat::KernAttributeName); kern && kern->isNumber())
            style += format("letter-spacing: %fpx;", kern->asDouble());
        style += "\">";
        // The characters are escaped only after the run has been cut out: ranges count UTF-16
        // units of the original text, and escaping first would shift them. Line feeds inside the
        // run become line breaks within the same span.
        const std::string characters = text.attributedSubstringFromRange(range)->string();
        html += style + htmlEscaped(characters) + "</span>";
    });
    return html;
}

// The element the kind writes, for the import to make its objects.
namespace {
// Registered during static initialisation, as the span writer is, so the element name is known
// before main starts when this code is linked into the program.
[[maybe_unused]] const bool registeredElement = [] {
    KXRegisterXMLElementClass("objText", "KXSystemTextView");
    return true;
}();
} // namespace
