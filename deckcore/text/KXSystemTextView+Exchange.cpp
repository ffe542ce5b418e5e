// The exchange-XML element and the web-export dictionary of a text-view object, and the styled
// spans it offers hosts for HTML.
//
// The styled text inside "richText" is the attributed string's keyed archive, base64-encoded in
// the element's "archive" attribute (the host's exchange writer gives it its final form). Colours
// read from "backgroundColor" are kept within 0...1, and a part that is not a finite number sets no
// colour. Span text is escaped for HTML.
#include "deckcore/model/KXUserObjectExchange.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXUserObject+KXUserObjectVisualExtensions.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/util/coding/KXExchangeValues.h"
#include "deckcore/util/graphics/KXGradientColor.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/graphics/Color.h"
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

std::string format(const char* pattern, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// The colour in sRGB components, or nothing when it has none (patterns, gradients).
std::optional<plat::RGBA> solidComponents(const plat::Color* color)
{
    if (!color || color->pattern() || plat::objectCast<KXGradientColor>(const_cast<plat::Color*>(color)))
        return std::nullopt;
    return color->rgba();
}

int channel(double c) { return int(std::lround(std::clamp(c, 0.0, 1.0) * 255)); }

std::string hexColor(const plat::RGBA& c)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", channel(c.red), channel(c.green), channel(c.blue));
    return buffer;
}

std::string rgbaColor(const plat::RGBA& c)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "rgba(%d,%d,%d,%.2f)", channel(c.red), channel(c.green), channel(c.blue),
        std::clamp(c.alpha, 0.0, 1.0));
    return buffer;
}

// `&`, `<` and `>` as entities, then line feeds as line breaks.
std::string htmlEscaped(const std::string& text)
{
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

KXXMLElement KXSystemTextView::XMLTextBehaviorElementInContext(plat::Object*)
{
    KXXMLElement behavior { "textBehavior", {}, {} };
    behavior.setAttribute("bordered", bit(borderType() != 0));
    behavior.setAttribute("editable", bit(isEditable()));
    behavior.setAttribute("scrollable", bit(isScrollable()));
    behavior.setAttribute("rotatable", bit(isRotatableText()));
    behavior.setAttribute("drawBackground", bit(!isTransparent()));
    plat::RGBA c { 0, 0, 0, 1 };
    if (std::optional<plat::RGBA> components = solidComponents(backgroundColor())) c = *components;
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%.8f,%.8f,%.8f,%.8f", c.red, c.green, c.blue, c.alpha);
    behavior.setAttribute("backgroundColor", buffer);
    return behavior;
}

void KXSystemTextView::importLocalPropertiesFromXMLElementRepresentation(
    const KXXMLElement& element, plat::Object* context)
{
    KXSystemObject::importLocalPropertiesFromXMLElementRepresentation(element, context);
    const KXXMLElement* rich = element.firstChild("richText");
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
    auto flag = [&](const char* name) { return behavior && KXExchangeBoolValue(behavior->attribute(name)); };
    setBorderType(flag("bordered") ? 1 : 0);
    setEditable(flag("editable"));
    setTransparent(!flag("drawBackground"));
    setScrollable(flag("scrollable"));
    setRotatableText(flag("rotatable"));
    const std::string* colour = behavior ? behavior->attribute("backgroundColor") : nullptr;
    if (!colour) return;
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t comma = colour->find(',', start);
        parts.push_back(colour->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (parts.size() < 3) return;
    double components[4] = { 0, 0, 0, 1 };
    for (size_t i = 0; i < 4; ++i) {
        if (i == 3 && parts.size() != 4) break;
        std::optional<double> value = KXExchangeFiniteNumber(parts[i]);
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
    if (isEmpty_) {
        std::string css = "font-family:" + quorFontFamily() + ";" + format("font-size:%.2fpx;", quorFontSize());
        if (isQuorItalic()) css += "font-style:italic;";
        if (isQuorBold()) css += "font-weight:bold;";
        if (isQuorUnderlined()) css += "text-decoration:underline;";
        plat::Ref<plat::Color> colour = textColor();
        if (std::optional<plat::RGBA> c = solidComponents(colour.get()))
            css += "color:" + hexColor(*c) + ";" + format("opacity:%.2f;", c->alpha);
        d.set("cssString", plat::Value(css));
    }
    const std::string html = htmlStringFromAttributedString(*quorTextExtendedWithMandatoryHTMLAttributes(), nullptr);
    if (!html.empty()) d.set("text", plat::Value(html));
    d.set("hasShadow", plat::Value("0"));
    const bool asImage = willBeExportedAsImage();
    const bool rotated = isRotatableText() && !isRotationAngleZero();
    if (!rotated) {
        if (isEmpty_ && isQuorShadowEnabled() && !asImage) {
            d.set("hasShadow", plat::Value("1"));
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
        plat::Color* background = backgroundColor();
        if (isRotatableText() || !background || background->alpha() == 0) {
            d.set("backgroundColor", plat::Value("transparent"));
        } else if (std::optional<plat::RGBA> c = solidComponents(background)) {
            d.set("backgroundColor", plat::Value(rgbaColor(*c)));
        }
    } else {
        d.set("textType", plat::Value("rotatable"));
        d.set("rotationAngle", plat::Value("0"));
    }
    if (!asImage && isRotatableText()) {
        if (const plat::Value* width = d.find("xSize"); width && width->isString())
            if (std::optional<double> w = KXExchangeFiniteNumber(width->asString()))
                d.set("xSize", plat::Value(format("%.1f", *w + 5)));
    }
    return plat::Value(std::move(d));
}

bool KXSystemTextView::willBeExportedAsImage()
{
    if (isRotatableText() && !isRotationAngleZero()) return quorText()->length() > 0;
    return !hasNotSolidColorComponentsInString(*quorText());
}

plat::Ref<plat::PlatformImage> KXSystemTextView::imageForHTML5Export()
{
    plat::Ref<KXSystemTextView> keep(this);
    const double vertical = verticalScrollPosition();
    const double horizontal = horizontalScrollPosition();
    setVerticalScrollPosition(0);
    setHorizontalScrollPosition(0);
    plat::Ref<plat::PlatformImage> picture = KXUserObjectVisualExtensions::imageForHTML5Export(this);
    setVerticalScrollPosition(vertical);
    setHorizontalScrollPosition(horizontal);
    return picture;
}

plat::Ref<plat::AttributedString> KXSystemTextView::quorTextExtendedWithMandatoryHTMLAttributes() { return quorText(); }

bool KXSystemTextView::hasNotSolidColorComponentsInString(const plat::AttributedString& text)
{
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
        if (const plat::Value* value = attributes.find(attribute); value && !value->isNull()) found = true;
    });
    return found;
}

plat::Value KXSystemTextView::HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType)
{
    plat::Value base = KXSystemObject::HTML5UnsupportedFeaturesForDocumentType(documentType);
    plat::Array features = base.isArray() ? base.asArray() : plat::Array {};
    auto add = [&](const char* key) {
        if (std::find(features.begin(), features.end(), plat::Value(key)) == features.end())
            features.push_back(plat::Value(key));
    };
    if (hasUnsupportedAttribute(plat::StrokeWidthAttributeName)) add("KXHTML5UnsupportedFeatureTextObjectOutline");
    if (isScrollable() && !hasNotSolidColorComponentsInString(*quorText()))
        add("KXHTML5UnsupportedFeatureTextObjectColor");
    return plat::Value(std::move(features));
}

bool KXSystemTextView::hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType)
{
    return KXSystemObject::hasUnsupportedHTML5FeaturesForDocumentType(documentType)
        || hasUnsupportedAttribute(plat::StrokeWidthAttributeName)
        || (isScrollable() && !hasNotSolidColorComponentsInString(*quorText()));
}

std::string KXSystemTextView::htmlStringFromAttributedString(const plat::AttributedString& text, bool* areColorsSolid)
{
    if (areColorsSolid) *areColorsSolid = true;
    std::string html;
    text.forEachRun({ 0, text.length() }, [&](plat::Range range, const plat::Dictionary& attributes) {
        std::string style = "<span style=\"";
        if (const auto* font = attributes.find(plat::FontAttributeName)
                ? attributes.find(plat::FontAttributeName)->asObject<plat::Font>()
                : nullptr) {
            style += format("font-size:%3.2fpx;", font->size());
            style += format("line-height:%3.2fpx;", font->ascent() + std::fabs(font->descent()) + font->leading());
            style += "font-family:" + htmlEscaped(font->familyName()) + ", default;";
            const uint64_t traits = plat::FontManager::shared().traitsOfFont(*font);
            if (traits & plat::FontManager::ItalicTrait) style += "font-style:italic;";
            if (traits & plat::FontManager::BoldTrait) style += "font-weight:bold;";
            const plat::Value* underline = attributes.find(plat::UnderlineStyleAttributeName);
            const plat::Value* strike = attributes.find(plat::StrikethroughStyleAttributeName);
            const bool underlined = underline && underline->isNumber() && underline->asInt() != 0;
            const bool struck = strike && strike->isNumber() && strike->asInt() != 0;
            if (underlined)
                style += std::string("text-decoration:underline") + (struck ? " line-through" : "") + ";";
            else if (struck)
                style += "text-decoration:line-through;";
        }
        if (const plat::Value* colour = attributes.find(plat::ForegroundColorAttributeName)) {
            if (std::optional<plat::RGBA> c = solidComponents(colour->asObject<plat::Color>()))
                style += "color:" + hexColor(*c) + ";" + format("opacity:%.2f;", c->alpha);
            else if (areColorsSolid)
                *areColorsSolid = false;
        }
        if (const plat::Value* paragraph = attributes.find(plat::ParagraphStyleAttributeName)) {
            if (const auto* p = paragraph->asObject<plat::ParagraphStyle>()) {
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
                const plat::RGBA c
                    = shadow->shadowColor() ? shadow->shadowColor()->rgba() : plat::RGBA { 0, 0, 0, 1.0 / 3 };
                char buffer[200];
                std::snprintf(buffer, sizeof buffer, "text-shadow: %fpx %fpx %fpx %s;", shadow->shadowOffset().width,
                    -shadow->shadowOffset().height, shadow->shadowBlurRadius(), rgbaColor(c).c_str());
                style += buffer;
            }
        }
        if (const plat::Value* kern = attributes.find(plat::KernAttributeName); kern && kern->isNumber())
            style += format("letter-spacing: %fpx;", kern->asDouble());
        style += "\">";
        const std::string characters = text.attributedSubstringFromRange(range)->string();
        html += style + htmlEscaped(characters) + "</span>";
    });
    return html;
}

// The element the kind writes, for the import to make its objects.
namespace {
[[maybe_unused]] const bool registeredElement = [] {
    KXRegisterXMLElementClass("objText", "KXSystemTextView");
    return true;
}();
} // namespace
