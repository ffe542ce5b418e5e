// The button's exchange-XML element "objButton" and its web-export dictionary.
//
// The styled title inside "richText" is the attributed string's keyed archive, base64-encoded in
// the element's "archive" attribute, as the text view writes its text (the host's exchange writer
// gives it its final form). Reading keeps every flag the element does not speak about: a missing
// or unknown button type leaves title visibility and highlight as they are, and "hasHighlight" is
// read when the element has it. A tint is taken only when its four parts are finite numbers, and
// then kept within 0…1.
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXButtonObjectData.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXUserObjectExchange.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXUserObject+KXUserObjectVisualExtensions.h"
#include "deckcore/util/coding/KXExchangeValues.h"
#include "deckcore/util/geometry/NSBezierPath+KXBinarySerialization.h"
#include "deckcore/util/graphics/KXGradientColor.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Shadow.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <glib.h>
#include <optional>

namespace {

// Both results are string literals, so the returned pointer stays valid without anyone owning it.
const char* bit(bool flag) { return flag ? "1" : "0"; }

// Types that put an imported button on the system background. The writer produces just one of
// them, KXRectangleSystemButtonType; the other four are accepted on reading.
constexpr std::array<const char*, 5> systemTypes { KXRegularSystemButtonType, KXDefaultSystemButtonType,
    KXRectangleSystemButtonType, KXDropShadowRectangleSystemButtonType, KXTexturedBackgroundSystemButtonType };
// Types that put an imported button on the shape background. The writer produces the lasso and the
// invisible one, and the other two are understood on reading.
constexpr std::array<const char*, 4> shapeTypes { KXInvisibleShapeButtonType, KXFreehandAreaShapeButtonType,
    KXExpandingAreaShapeButtonType, KXLassoAreaShapeButtonType };

// Compares by content, since std::string's == with a C string looks at the characters and not at
// the pointer.
template <size_t N> bool isOneOf(const std::string& type, const std::array<const char*, N>& types)
{
    return std::find(types.begin(), types.end(), type) != types.end();
}

// The leading integer of a text ("%d" written), 0 when there is none; out-of-range values are
// held at the ends of the 32-bit range.
int64_t integerValue(const std::string& text)
{
    const std::string t = KXExchangeTrimmed(text);
    char* end = nullptr;
    // g_ascii_strtoll ignores the locale and stops at the first character that is not a digit, so
    // "12abc" gives 12. When it read nothing it leaves end at the start of the text, which tells
    // "abc" apart from a written "0", though both give 0 in the end.
    const long long value = g_ascii_strtoll(t.c_str(), &end, 10);
    if (end == t.c_str()) return 0;
    // Text beyond 64 bits has already been held at the 64-bit limits by the parser, so this clamp
    // covers it too: "3000000000" becomes 2147483647.
    return std::clamp<long long>(value, INT32_MIN, INT32_MAX);
}

// The colour's components in RGB, or nothing when it has none (patterns, gradients).
std::optional<plat::RGBA> solidComponents(plat::Color* color)
{
    // Patterns and gradients are sorted out before rgba() is asked, because a single set of
    // components cannot stand for them. The caller then keeps its own default.
    if (!color || color->pattern() || plat::objectCast<KXGradientColor>(color)) return std::nullopt;
    return color->rgba();
}

// Finds the background object the button's data keeps under a style name, whichever style is
// current. Gives null without data, without an entry, or when the entry is of another type. The
// raw pointer passes no ownership to the caller.
KXButtonObjectBackground* backgroundOfStyle(KXButtonObject* button, const char* style)
{
    KXButtonObjectData* data = button->buttonObjectData();
    if (!data) return nullptr;
    const plat::Value* value = data->backgroundStyleToBackroundDictionary().find(style);
    return value ? value->asObject<KXButtonObjectBackground>() : nullptr;
}

// Narrows the entry to the system kind. The result can be null even for a button with data, so
// callers test it before each use.
KXButtonObjectSystemBackground* systemBackgroundOf(KXButtonObject* button)
{
    return plat::objectCast<KXButtonObjectSystemBackground>(
        backgroundOfStyle(button, KXButtonObjectSystemBackgroundStyle));
}

// The same lookup for the shape kind, with the same null result when the entry is absent or of
// another class.
KXButtonObjectShapeBackground* shapeBackgroundOf(KXButtonObject* button)
{
    return plat::objectCast<KXButtonObjectShapeBackground>(
        backgroundOfStyle(button, KXButtonObjectShapeBackgroundStyle));
}

} // namespace

// MARK: Writing

void KXButtonObject::storeLocalPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context)
{
    // The base class writes first, so its children stand in front of the ones appended here.
    KXSystemSquareButton::storeLocalPropertiesInXMLElementRepresentation(element, context);
    plat::AutoreleasePool pool;
    plat::Ref<KXButtonObject> keep(this);
    // Holds a reference to the button until the method returns, so that it outlives the drawing
    // and media calls below.
    auto* exportContext = plat::objectCast<KXiPadExportContext>(context);
    // Doubles as the stem of the media file names below. Without a UID it is empty: the names then
    // start at the underscore and "richText" gets no "uid".
    const std::string uidText = quorUID() ? quorUID()->stringValue() : std::string();

    KXNewMedia* iconMedia = media();
    if (iconMedia) {
        // The element carries just a reference to the icon. The media itself reaches the export
        // through addMedia, which needs an iPad export context; with any other context the
        // reference is written alone.
        element.children.push_back(KXiPadExportContext::referenceElement("icon", iconMedia));
        if (exportContext) exportContext->addMedia(iconMedia);
    }

    KXXMLElement iconStyle { "iconStyle", {}, {} };
    iconStyle.setAttribute("visible", bit(isIconVisible()));
    char number[32];
    // The position is held as 64 bits and written with "%d", so it is clamped before the cast to
    // int. integerValue holds to the same range when reading, and a written position comes back
    // unchanged.
    std::snprintf(number, sizeof number, "%d", int(std::clamp<int64_t>(iconPosition(), INT32_MIN, INT32_MAX)));
    iconStyle.setAttribute("position", number);
    element.children.push_back(std::move(iconStyle));

    KXXMLElement rich { "richText", {}, {} };
    // Without a styled title the "archive" attribute is left out, but the element is still written
    // because the import reads the title's visibility from it.
    if (plat::Ref<plat::AttributedString> text = quorText()) KXExchangeSetStyledTextArchive(rich, *text);
    if (!uidText.empty()) rich.setAttribute("uid", uidText);
    rich.setAttribute("visible", bit(isTitleVisible()));
    element.children.push_back(std::move(rich));

    const bool shapeStyle = backgroundStyle() == KXButtonObjectShapeBackgroundStyle;
    const std::string type = buttonType();
    // The many button types are reduced to three here. A system-style button is written as the
    // rectangle whatever its own type; a shape-style button stays a lasso if it is one and
    // otherwise becomes the invisible shape, so a freehand area is written as invisible.
    const char* writtenType = !shapeStyle    ? KXRectangleSystemButtonType
        : type == KXLassoAreaShapeButtonType ? KXLassoAreaShapeButtonType
                                             : KXInvisibleShapeButtonType;
    // The string_view makes this a comparison of characters; two plain C strings would be compared
    // by address.
    const bool lasso = writtenType == std::string_view(KXLassoAreaShapeButtonType);
    KXXMLElement buttonStyle { "buttonStyle", {}, {} };
    buttonStyle.setAttribute("type", writtenType);
    buttonStyle.setAttribute("hasHighlight", bit(hasHighlight()));
    element.children.push_back(std::move(buttonStyle));

    KXButtonObjectSystemBackground* system = systemBackgroundOf(this);
    // Opaque black stands in when there is no system background or its tint has no plain
    // components, so that a "tint" element with four numbers is written in every case.
    plat::RGBA tint { 0, 0, 0, 1 };
    if (system)
        if (std::optional<plat::RGBA> c = solidComponents(system->tintColor())) tint = *c;
    // Black is written as "0.00000000,0.00000000,0.00000000,1.00000000", 43 characters, well
    // inside the buffer; snprintf would cut a longer text instead of running over.
    char colour[160];
    std::snprintf(colour, sizeof colour, "%.8f,%.8f,%.8f,%.8f", tint.red, tint.green, tint.blue, tint.alpha);
    KXXMLElement tintElement { "tint", {}, {} };
    tintElement.setAttribute("color", colour);
    tintElement.setAttribute("ignore", bit(system && system->ignoreTintColor()));
    element.children.push_back(std::move(tintElement));

    // The pictures: made once per export under their file names, shared through the context.
    auto renderedMedia = [&](const std::string& name, bool highlighted) -> plat::Ref<KXNewMedia> {
        // A picture already made under this name in the same export is handed back at once,
        // without drawing the button again or touching its highlight.
        if (exportContext)
            if (KXNewMedia* made = exportContext->convertedMediaForKey(name)) return made;
        // The highlight is a state of the live button, so its earlier value is remembered and
        // switched on just for the drawing.
        const bool wasHighlighted = highlighted ? isSpecialAccessHighlightActive() : false;
        if (highlighted) setSpecialAccessHighlightActive(true);
        plat::Ref<plat::PlatformImage> picture = KXUserObjectVisualExtensions::imageForIPadExport(this);
        // Comes before the return for an empty picture; placed after it, a failed drawing would
        // leave the button highlighted.
        if (highlighted) setSpecialAccessHighlightActive(wasHighlighted);
        if (!picture) return {};
        plat::Ref<KXNewMedia> made = KXNewMedia::mediaWithImageName(picture.get(), name);
        // Stored under the same name that the lookup above uses, which is what makes the sharing
        // work. Without a context a new media object is made on each call.
        if (made && exportContext) exportContext->setConvertedMediaForKey(made.get(), name);
        return made;
    };

    KXConcreteCardObjectData* data = cardObjectData();
    const bool wasHiddenInPlayer = data && data->hiddenInPlayer();
    if (data) data->setHiddenInPlayer(false);
    // A lasso button gets no "highlightedImageMediaRef". For the others the element is left out
    // when no picture could be made.
    if (!lasso) {
        if (plat::Ref<KXNewMedia> highlighted = renderedMedia(uidText + "_highlighted_button.png", true)) {
            if (exportContext) exportContext->addMedia(highlighted.get());
            element.children.push_back(
                KXiPadExportContext::referenceElement("highlightedImageMediaRef", highlighted.get()));
        }
    }
    if (data) data->setHiddenInPlayer(wasHiddenInPlayer);

    // With the title visible the image is a drawing of the whole button. With the title hidden the
    // icon's own media serves as the image and nothing is drawn; if there is no icon either,
    // "imageMediaRef" is not written.
    plat::Ref<KXNewMedia> image
        = isTitleVisible() ? renderedMedia(uidText + "_button.png", false) : plat::Ref<KXNewMedia>(iconMedia);
    if (image) {
        if (exportContext) exportContext->addMedia(image.get());
        element.children.push_back(KXiPadExportContext::referenceElement("imageMediaRef", image.get()));
    }

    KXButtonObjectShapeBackground* shape = shapeBackgroundOf(this);
    // The border is written under three conditions: the type written above is the lasso, a shape
    // background exists, and it has a path.
    if (lasso && shape && shape->borderPath()) {
        const plat::Data pathData = quorDataForBinaryStoring(*shape->borderPath());
        if (!pathData.empty()) {
            // The context finds path media by its bytes, so two buttons with identical borders
            // share one file. That file carries the UID of the button that was written first.
            plat::Ref<KXNewMedia> pathMedia = exportContext ? exportContext->mediaForPathData(pathData) : nullptr;
            if (!pathMedia) {
                pathMedia = KXNewMedia::initWithDataNameType(pathData, uidText + "_vg_borderPath.path", "path");
                if (pathMedia && exportContext) exportContext->setPathMediaForData(pathMedia.get(), pathData);
            }
            if (pathMedia) {
                if (exportContext) exportContext->addMedia(pathMedia.get());
                element.children.push_back(KXiPadExportContext::referenceElement("borderPath", pathMedia.get()));
            }
        }
    }
}

// MARK: Reading

void KXButtonObject::importLocalPropertiesFromXMLElementRepresentation(
    const KXXMLElement& element, plat::Object* context)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXButtonObject> keep(this);
    // The title (the base's local part), icon and style fit the button to themselves; the written
    // geometry, read before them with the shared part (its own or its prototype's), is the
    // button's and is put back at the end.
    auto* geometry = plat::query<KXMutableGeometryAttributes>(this);
    // True just when the element itself gave a geometry or a prototype to take it from. Otherwise
    // the size that the setters below arrive at is left standing.
    const bool placed = geometry && (element.firstChild("geometry") || element.firstChild("prototypeRef"));
    // Copied before the base class import, since setTitle, called there or below, may resize the
    // button. The defaults for a null geometry are not used, because placed is false then.
    const plat::Size writtenSize = geometry ? geometry->size() : plat::Size();
    const plat::AffineTransform writtenTransform = geometry ? geometry->affineTransform() : plat::AffineTransform();
    const bool writtenFlip = geometry && geometry->isFlippedHorizontally();
    KXSystemSquareButton::importLocalPropertiesFromXMLElementRepresentation(element, context);

    // Each step must succeed for the icon to change: with no "icon", no "refId", an unreadable UID
    // or a UID with no media, the button keeps the icon it has.
    if (const KXXMLElement* icon = element.firstChild("icon"))
        if (const std::string* ref = icon->attribute("refId"))
            if (plat::Ref<KXUID> uid = KXUID::UIDWithString(*ref))
                if (plat::Ref<KXNewMedia> found = KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid.get()))
                    setMedia(found.get());

    const KXXMLElement* iconStyle = element.firstChild("iconStyle");
    // Unlike the icon itself, its style does not stay as it was: without an "iconStyle" element
    // the icon is hidden and its position becomes 0.
    setIconVisible(iconStyle && KXExchangeBoolValue(iconStyle->attribute("visible")));
    const std::string* position = iconStyle ? iconStyle->attribute("position") : nullptr;
    setIconPosition(position ? integerValue(*position) : 0);

    if (const KXXMLElement* rich = element.firstChild("richText")) {
        // Empty styled text has no first character to take the style from: title and style stay.
        plat::Ref<plat::AttributedString> text = KXExchangeStyledTextArchive(*rich);
        if (text && text->length() > 0) {
            // The string goes in first and then the style of the first character, which is applied
            // to the whole title; later runs with another style are not looked at. The attributes
            // reference stays valid because text holds the string for the whole block.
            setTitle(text->string());
            const plat::Dictionary& attributes = text->attributesAtIndex(0);
            // Gives null both for an absent attribute and for a value that is not a colour.
            auto colourOf = [&](const char* name) -> plat::Color* {
                const plat::Value* value = attributes.find(name);
                return value ? value->asObject<plat::Color>() : nullptr;
            };
            if (const plat::Value* font = attributes.find(plat::FontAttributeName))
                setTitleFont(font->asObject<plat::Font>());
            if (plat::Color* colour = colourOf(plat::ForegroundColorAttributeName)) setTitleColor(colour);
            // Set even when the text has no stroke colour: null then clears the button's earlier
            // outline colour, whereas a missing foreground colour above keeps the title's.
            setQuorOutlineColor(colourOf(plat::StrokeColorAttributeName));
            if (const plat::Value* value = attributes.find(plat::ShadowAttributeName))
                if (auto* shadow = value->asObject<plat::Shadow>()) {
                    // A text without a shadow leaves the button's shadow settings alone; nothing
                    // here switches the shadow off.
                    setQuorShadowEnabled(true);
                    setQuorShadowOffset(shadow->shadowOffset());
                    setQuorShadowBlurRadius(float(shadow->shadowBlurRadius()));
                }
            if (plat::Color* stroke = colourOf(plat::StrokeColorAttributeName)) {
                // Switching the outline on runs setTitleOutlineValue with the default outline,
                // which can bring in an outline colour. The text's colour is therefore set after
                // it.
                setQuorOutlineEnabled(true);
                setQuorOutlineColor(stroke);
            }
            if (const plat::Value* width = attributes.find(plat::StrokeWidthAttributeName);
                width && width->isNumber() && std::isfinite(width->asDouble())) {
                // The switch has to come before the width. Enabling applies the default outline
                // value, so a text width of 5 set first would be overwritten by that default; in
                // this order 5 is the last value set.
                setQuorOutlineEnabled(true);
                setQuorOutlineWidth(width->asFloat());
            }
            if (const plat::Value* kern = attributes.find(plat::KernAttributeName);
                kern && kern->isNumber() && std::isfinite(kern->asDouble()))
                setQuorSpaceBetweenCharacters(kern->asFloat());
            // Each number above zero counts as underlined, whatever line style it describes, and 0
            // removes the underline. Without the attribute the title keeps its present underline.
            if (const plat::Value* underline = attributes.find(plat::UnderlineStyleAttributeName);
                underline && underline->isNumber())
                setQuorUnderlined(underline->asDouble() > 0);
        }
        // This holds for an unknown or absent button type; a known type sets the visibility once
        // more further down.
        setTitleVisible(KXExchangeBoolValue(rich->attribute("visible")));
    }

    const KXXMLElement* style = element.firstChild("buttonStyle");
    const std::string* typeText = style ? style->attribute("type") : nullptr;
    // Empty when the element or its attribute is absent.
    const std::string type = typeText ? *typeText : std::string();
    KXButtonObjectSystemBackground* system = systemBackgroundOf(this);
    KXButtonObjectShapeBackground* shape = shapeBackgroundOf(this);
    const bool known = isOneOf(type, systemTypes) || isOneOf(type, shapeTypes);
    if (isOneOf(type, systemTypes)) {
        // Once the style is switched, the type goes to the system background, and the shape
        // background loses its type and path, so that the two do not both carry a type.
        setBackgroundStyle(KXButtonObjectSystemBackgroundStyle);
        if (system) system->setSystemButtonType(type);
        if (shape) {
            shape->setShapeButtonType({});
            shape->setBorderPath(nullptr);
        }
    } else if (isOneOf(type, shapeTypes)) {
        setBackgroundStyleNeedsResetRotationAngle(KXButtonObjectShapeBackgroundStyle, false);
        if (shape) {
            shape->setShapeButtonType(type);
            // The shape starts from the unit square, with its origin at 0,0 and both sides 1 long.
            shape->setBorderPath(plat::BezierPath::bezierPathWithRect({ 0, 0, 1, 1 }).get());
        }
        if (system) system->setSystemButtonType({});
    }
    // The flags follow the type's masks only for a type of the table; the written highlight wins.
    if (known) {
        // Runs after the "richText" part, so for a known type the type's own title visibility
        // replaces the one written there. The highlight set here can still be replaced by the
        // attribute below.
        setTitleVisible(isTitleVisibleForButtonType(type));
        setHasHighlight(hasHighlightForButtonType(type));
    }
    if (const std::string* highlight = style ? style->attribute("hasHighlight") : nullptr)
        setHasHighlight(KXExchangeBoolValue(highlight));

    if (const KXXMLElement* tint = element.firstChild("tint")) {
        if (const std::string* colour = tint->attribute("color")) {
            std::vector<std::string> parts;
            size_t start = 0;
            // Splits at each comma and keeps empty parts: "1,,0,1" gives four parts, the second
            // one empty. The piece after the last comma ends the loop, and a text without commas
            // gives one part.
            while (true) {
                const size_t comma = colour->find(',', start);
                parts.push_back(colour->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
            // Fewer than four parts leave the tint as it is; parts after the fourth are ignored.
            if (parts.size() >= 4) {
                double c[4];
                bool finite = true;
                // Stops at the first part that is not a finite number. The array starts out unset,
                // and it is read below only if finite stayed true, which means all four entries
                // were filled.
                for (size_t i = 0; i < 4 && finite; ++i) {
                    std::optional<double> value = KXExchangeFiniteNumber(parts[i]);
                    finite = value.has_value();
                    // For example "1.5" becomes 1 and "-0.2" becomes 0.
                    if (finite) c[i] = std::clamp(*value, 0.0, 1.0);
                }
                if (finite && system) system->setTintColor(plat::Color::createSRGB(c[0], c[1], c[2], c[3]).get());
            }
        }
        // Read apart from the colour, so an unusable colour text still lets the flag through. With
        // no "tint" element at all the flag is cleared.
        if (system) system->setIgnoreTintColor(KXExchangeBoolValue(tint->attribute("ignore")));
    } else if (system) {
        system->setIgnoreTintColor(false);
    }
    // Must stay the last step, after the title, icon and style setters. Size, transform and flip
    // go back in a single call.
    if (placed) geometry->setSizeAffineTransformFlippedHorizontally(writtenSize, writtenTransform, writtenFlip);
}

// MARK: Web export

plat::Value KXButtonObject::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    // The base's entries are kept and the button's own are set on top. If the base gives something
    // other than a dictionary, the button's entries start a new one.
    plat::Value base = KXSystemSquareButton::HTML5DictionaryRepresentationInContext(context);
    plat::Dictionary d = base.isDictionary() ? base.asDictionary() : plat::Dictionary {};
    d.set("type", plat::Value("button"));
    d.set("style", plat::Value(backgroundStyle()));
    // The button's real type goes out here, not the reduced one that the XML element carries.
    d.set("buttonType", plat::Value(buttonType()));
    d.set("isHighlight", plat::Value(bit(hasHighlight())));
    return plat::Value(std::move(d));
}

// The element the kind writes, for the import to make its objects; the enabled flag of system
// buttons for the card object's "behavior" (in front of the other controls').
namespace {
// The constant exists for its initializer, which runs once while static objects are set up, so the
// element and the hook are registered without an explicit call.
[[maybe_unused]] const bool registeredElement = [] {
    KXRegisterXMLElementClass("objButton", "KXButtonObject");
    KXUserObjectExchangeHooks& hooks = KXSharedUserObjectExchangeHooks();
    // A static, so that the hook below can reach it without a capture; a lambda with captures
    // would not convert to a plain function pointer.
    static bool (*const previous)(KXUserObject*, bool) = hooks.setEnabled;
    hooks.setEnabled = [](KXUserObject* object, bool flag) {
        // Asks for the attribute interface, not the class, so each object that offers it is
        // handled here. Others go to the hook that was installed before, and false means that
        // nobody took the flag.
        if (auto* button = plat::query<KXSystemButtonAttributes>(object)) {
            button->setEnabled(flag);
            return true;
        }
        return previous ? previous(object, flag) : false;
    };
    return true;
}();
} // namespace
