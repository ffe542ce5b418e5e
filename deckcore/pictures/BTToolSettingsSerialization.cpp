/*
 * Turns stored tool settings into tool inputs in two steps that both take the stored key:
 * inputKeyForKey() finds the name of the input and convertValueForKey() its value. The tool
 * classes differ only in the first step, which is virtual, so the shared conversion of overlays
 * still follows the mapping of the actual class. The conversion tries its cases in a fixed order
 * and returns from the first that fits, with null standing for no input. Though const, it records
 * each media item it resolves in a mutable list.
 */
#include "deckcore/pictures/BTToolSettingsSerialization.h"

#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/util/coding/NSObject+EXValue.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/geometry/NSBezierPath+KXBinarySerialization.h"
#include "deckcore/util/geometry/NSBezierPath+KXCreationFromCGPath.h"
#include "deckcore/util/objects/KXUID.h"
#include "paintkit/core/BTCGImageObject.h"
#include "paintkit/core/BTPointer.h"
#include "paintkit/core/NSColor+BTCGExtensions.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

#include <array>
#include <cstring>
#include <string_view>

using plat::Value;

// The name is made from the class itself, so the two cannot drift apart; a class listed here needs
// a constructor without arguments.
#define QUOR_SETTINGS_CLASS(Name)                                                                                      \
    QUOR_DEFINE_CLASS(Name, #Name, [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new Name(); }); })

QUOR_SETTINGS_CLASS(BTToolSettingsSerialization)
QUOR_SETTINGS_CLASS(BTBrushToolSettingsSerialization)
QUOR_SETTINGS_CLASS(BTEraserToolSettingsSerialization)
QUOR_SETTINGS_CLASS(BTFillToolSettingsSerialization)
QUOR_SETTINGS_CLASS(BTShapeCreationToolSettingsSerialization)
QUOR_SETTINGS_CLASS(BTButtonShapeCreationToolSettingsSerialization)

namespace {

// "FileName" is left out on purpose of the value step: such a key loses its ending when it is
// mapped, but its value is not looked up as media.
constexpr std::array<std::string_view, 3> kMediaEndings { "-imageUID", "-dataUID", "-kxpathUID" };

bool endsWith(std::string_view text, std::string_view ending)
{
    // The length is tested first, because the subtraction would wrap around for a text shorter
    // than the ending.
    return text.size() >= ending.size() && text.substr(text.size() - ending.size()) == ending;
}

// The key without the first of the stored endings it has.
std::string withoutEnding(const std::string& name)
{
    // At most one ending is cut: "maskFileName-imageUID" becomes "maskFileName", not "mask".
    for (std::string_view ending : { "-imageUID", "-dataUID", "-kxpathUID", "FileName" })
        if (endsWith(name, ending)) return name.substr(0, name.size() - ending.size());
    return name;
}

bool isOneOf(const std::string& name, std::initializer_list<std::string_view> names)
{
    for (std::string_view n : names)
        if (name == n) return true;
    return false;
}

// Handed to BTPointer along with the colour, to balance the CGEColorRetain() made in
// convertValueForKey().
void disposeExtendedColor(void* color) { CGEColorRelease(static_cast<CGEColorRef>(color)); }

} // namespace

// Constructor and destructor stand here, where KXNewMedia is a complete type; the header only
// declares it, yet the class holds a list of references to it.
BTToolSettingsSerialization::BTToolSettingsSerialization() = default;
BTToolSettingsSerialization::~BTToolSettingsSerialization() = default;

// MARK: Keys

std::optional<std::string> BTToolSettingsSerialization::baseInputKeyForKey(const std::string& name) const
{
    static const std::array<std::pair<std::string_view, std::string_view>, 7> table { {
        { "path", "shapePrototypePath" },
        { "colorizationMask", "colorizationImage" },
        { "strokeWidth", "lineWidth" },
        { "drawColor", "strokeColor" },
        { "eraserSize", "size" },
        { "eraserColor", "alternateStrokeColor" },
        { "dynamicStrokeWidthAdjustmentFactor", "shapeLineCount" },
    } };
    const std::string cut = withoutEnding(name);
    // The whole cut key has to match: "path-kxpathUID" is cut to "path" and gives
    // "shapePrototypePath", while a longer key that merely contains "path" goes on to the base
    // class.
    for (const auto& [stored, input] : table)
        if (cut == stored) return std::string(input);
    return KXSettingsSerialization::inputKeyForKey(cut);
}

std::optional<std::string> BTToolSettingsSerialization::inputKeyForKey(const std::string& name) const
{
    return baseInputKeyForKey(name);
}

std::optional<std::string> BTBrushToolSettingsSerialization::inputKeyForKey(const std::string& name) const
{
    // Both tests have to come before the shared mapping, which would answer "strokeColor" and
    // "alternateStrokeColor" for these keys.
    if (name == "drawColor") return std::string("color");
    if (name == "eraserColor") return std::string("alternateColor");
    return baseInputKeyForKey(name);
}

std::optional<std::string> BTEraserToolSettingsSerialization::inputKeyForKey(const std::string& name) const
{
    if (name == "eraserColor") return std::string("color");
    // The other keys take the shared mapping, so "eraserSize" becomes "size" and "drawColor" still
    // becomes "strokeColor".
    return baseInputKeyForKey(name);
}

std::optional<std::string> BTFillToolSettingsSerialization::inputKeyForKey(const std::string& name) const
{
    if (name == "drawColor") return std::string("fillColor");
    if (name == "eraserColor") return std::string("alternateFillColor");
    if (name == "tolerance") return std::string("selectionTolerance");
    return baseInputKeyForKey(name);
}

std::optional<std::string> BTShapeCreationToolSettingsSerialization::inputKeyForKey(const std::string& name) const
{
    if (name == "path") return std::string("selectionShapePrototypePath");
    if (name == "centeringOption") return std::string("centeringOption");
    return std::nullopt;
}

std::optional<std::string> BTButtonShapeCreationToolSettingsSerialization::inputKeyForKey(const std::string& name) const
{
    // The opposite direction to the fill tool, which turns "tolerance" into "selectionTolerance".
    if (name == "selectionTolerance") return std::string("tolerance");
    return std::nullopt;
}

// MARK: Values

Value BTToolSettingsSerialization::convertValueForKey(const Value& value, const std::string& name) const
{
    // 1. A media reference.
    for (std::string_view ending : kMediaEndings) {
        // A key with one of the endings is settled inside this loop, whatever the outcome; only
        // keys without them reach the steps below.
        if (!endsWith(name, ending)) continue;
        if (!value.isString()) return Value();
        plat::Ref<KXUID> uid = KXUID::UIDWithString(value.asString());
        plat::Ref<KXNewMedia> media = uid ? KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid.get()) : nullptr;
        if (!media) return Value();
        // Recorded before the data is read, so the item stays in the list even if its data turns
        // out not to convert.
        medias_.push_back(media);
        std::optional<plat::Data> data = media->mediaData();
        // A picture kept as an image rather than as file bytes hands out its PNG form.
        if (!data && ending == "-imageUID") data = media->imagePNGRepresentation();
        if (!data) return Value();
        if (ending == "-imageUID") {
            plat::Ref<plat::Image> image = imageWithData(*data);
            // Bytes of a kind the decoder does not read (a picture kept in memory): its PNG form.
            if (!image && media->image()) image = imageWithData(media->imagePNGRepresentation());
            if (!image) return Value();
            // Goes round again under the bare key, so that the later steps see a plain picture:
            // "colorizationMask-imageUID" returns as "colorizationMask" and is wrapped in step 6,
            // while an image under a key with no case of its own comes back unchanged.
            return convertValueForKey(
                Value(plat::Ref<plat::Object>(image)), name.substr(0, name.size() - ending.size()));
        }
        if (ending == "-kxpathUID") {
            plat::Ref<plat::Path> path = CGQuorPathCreateFromBinaryStoredData(*data);
            return path ? Value(plat::Ref<plat::Object>(path)) : Value();
        }
        return Value(*data);
    }
    // 2. Sizes.
    if (isOneOf(name, { "size", "sizeOscillation", "positionOscillation", "shadowOffset", "eraserSize" })) {
        // A size as text ("{9, 9}") is how property lists keep one.
        if (value.isString()) return Value(KXSizeFromString(value.asString()));
        // Takes the forms other than text, such as the dictionary KXBrushAttributesImplementation
        // writes under "size".
        return Value(extraSizeValue(value));
    }
    // A value that holds no object leaves both pointers null, so steps 3 to 5 are passed over and
    // the key alone selects the case.
    plat::Object* object = value.isObject() ? value.asObject() : nullptr;
    auto* color = plat::objectCast<plat::Color>(object);
    // 3. The drawing colours as extended colours.
    if (isOneOf(name, { "drawColor", "fillColor" }) && color) {
        CGEColorRef extended = BT_coreGraphicsExtendedColor(*color);
        // A colour without an extended form is passed on as it came instead of being dropped. Step
        // 4 would also accept these colours, so this step has to stay ahead of it.
        if (!extended) return value;
        return Value(plat::Ref<plat::Object>(plat::make<BTPointer>(CGEColorRetain(extended), disposeExtendedColor)));
    }
    // 4. Other colours.
    if (color) {
        plat::Color* converted = BT_coreGraphicsColor(*color);
        return converted ? Value(plat::Ref<plat::Object>(converted)) : Value();
    }
    // 5. Bezier paths.
    if (auto* bezier = plat::objectCast<plat::BezierPath>(object)) {
        plat::Ref<plat::Path> path = quorCGPath(*bezier);
        return path ? Value(plat::Ref<plat::Object>(path)) : Value();
    }
    // 6. Pictures.
    if (isOneOf(name, { "colorizationMask", "image" })) {
        plat::Ref<plat::Image> image(plat::objectCast<plat::Image>(object));
        plat::Ref<BTCGImageObject> wrapped = image ? BTCGImageObject::imageWithCGImage(image) : nullptr;
        return wrapped ? Value(plat::Ref<plat::Object>(wrapped)) : Value();
    }
    // 7. Colour oscillations: packed floats.
    if (isOneOf(name,
            { "colorHSVAOscillation", "colorNativeOscillation", "shadowColorHSVAOscillation",
                "shadowColorNativeOscillation" })) {
        if (!value.isArray()) return Value();
        const plat::Array& numbers = value.asArray();
        // Four bytes for each number, in the byte order of the machine: an array of 4 numbers
        // gives 16 bytes.
        std::vector<uint8_t> bytes(numbers.size() * sizeof(float));
        for (size_t i = 0; i < numbers.size(); ++i) {
            // An entry that is no number is written as 0 rather than skipped, so the floats after
            // it keep their positions.
            const float f = numbers[i].isNumber() ? numbers[i].asFloat() : 0.0f;
            std::memcpy(&bytes[i * sizeof(float)], &f, sizeof(float));
        }
        return Value(plat::Data(std::move(bytes)));
    }
    // 8. Overlays: each entry converted key by key.
    if (name == "overlays") {
        if (!value.isArray()) return Value();
        plat::Array overlays;
        for (const Value& entry : value.asArray()) {
            // Entries of another kind are left out, so the result can be shorter than the stored
            // list.
            if (!entry.isDictionary()) continue;
            plat::Dictionary converted;
            for (const auto& [key, item] : entry.asDictionary()) {
                // Calls the override of the actual class: for the brush, "drawColor" inside an
                // overlay becomes "color", as it does outside.
                std::optional<std::string> inputKey = inputKeyForKey(key);
                if (!inputKey || item.isNull()) continue;
                // Takes the stored key, not inputKey, since the conversion is chosen by the media
                // ending and by stored names such as "drawColor".
                Value v = convertValueForKey(item, key);
                if (!v.isNull()) converted.set(*inputKey, std::move(v));
            }
            // An entry whose keys all dropped out is still added, as an empty dictionary.
            overlays.push_back(Value(std::move(converted)));
        }
        return Value(std::move(overlays));
    }
    // Whatever no step claimed, such as a plain number or text, is already in the form the tool
    // takes.
    return value;
}

// MARK: Decoding

plat::Ref<plat::Image> BTToolSettingsSerialization::imageWithData(const plat::Data& data)
{
    if (data.empty()) return nullptr;
    return plat::Image::createWithData(data);
}

plat::Ref<plat::Image> BTToolSettingsSerialization::loadImageAtPath(const std::string& path)
{
    return plat::Image::createWithFile(path);
}
