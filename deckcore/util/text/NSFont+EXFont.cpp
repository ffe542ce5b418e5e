#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/text/NSFont+EXFont.h"
#include "deckcore/util/text/NSFont+KXFont.h"
#include "platform/text/FontManager.h"

#include <cmath>
#include <span>

using plat::Font;
using plat::FontManager;
using plat::Ref;
using plat::Value;

namespace {

std::string stringForKey(const Value& stored, const char* key)
{
    const Value& v = stored[key];
    return v.isString() ? v.asString() : std::string();
}

double storedSize(const Value& stored)
{
    const Value& v = stored[KXFontPointSizeKey];
    if (!v.isNumber()) return EXFontDefaultStoredSize;
    double size = v.asDouble();
    if (!std::isfinite(size)) return EXFontDefaultStoredSize;
    return size > 0 ? size : 12;
}

// Whether a found font is of the family tests make act as missing.
bool isRefused(const Font& font)
{
    const std::string& refused = FontManager::shared().refusedFamilyForTesting();
    return !refused.empty() && font.graphicsFont()->familyName() == refused;
}

// The installed face called `name` at `size`; null when the machine lacks it (the platform then
// answers a substitute, which is not the face asked for).
Ref<Font> installedFont(const std::string& name, double size)
{
    if (name.empty()) return {};
    Ref<Font> font = Font::createWithName(name, size);
    if (!font || font->graphicsFont()->isSubstitute() || isRefused(*font)) return {};
    return font;
}

// The font class takes part in storing by name: creation sent to it (under its stored name
// "NSFont") makes the font from the stored dictionary.
[[maybe_unused]] const bool kFontCodingRegistered = [] {
    plat::Class::extend(Font::classObject(), [](plat::Class& cls) {
        cls.alias(EXFontClassName);
        cls.adopt(EXKeyValueCoding::protocol());
        cls.addMethodIfAbsent(plat::Sel(EXInitWithExtraDictionarySelector),
            plat::MethodSignature { "@32@0:8@16@24", 2, false },
            [](plat::Object&, std::span<const Value> args) -> Value {
                return Value(fontWithExtraDictionary(args.empty() ? Value() : args[0]));
            });
        cls.addMethodIfAbsent(plat::Sel("extraDictionaryRepresentationWithCodingContext:"),
            plat::MethodSignature { "@24@0:8@16", 1, false }, [](plat::Object& self, std::span<const Value>) -> Value {
                return extraDictionaryWithFont(static_cast<Font*>(&self));
            });
    });
    return true;
}();

} // namespace

Value extraDictionaryWithFont(const Font* font)
{
    if (!font) return {};
    plat::Dictionary d;
    d.set(EXClassNameKey, Value(EXFontClassName));
    d.set(EXFontDisplayNameKey, Value(font->displayName()));
    d.set(KXFontFamilyNameKey, Value(font->familyName()));
    d.set(KXFontNameKey, Value(font->fontName()));
    d.set(KXFontPointSizeKey, Value(font->size()));
    return Value(std::move(d));
}

Ref<Font> fontWithExtraDictionary(const Value& stored)
{
    if (!stored.isDictionary()) return {};
    const double size = storedSize(stored);
    const std::string fontName = stringForKey(stored, KXFontNameKey);
    if (Ref<Font> font = installedFont(fontName, size)) return font;

    // The face is missing here: the nearest font, answered under the stored names so that it is
    // written back as it was read.
    Ref<Font> font = convertedFontWithDictionary(stored, std::string(KXDefaultFontName));
    if (font && isRefused(*font)) font = nullptr;
    if (!font) font = FontManager::shared().userFontOfSize(size);
    if (!font) return {};
    if (fontName.empty()) return Font::createWithGraphicsFont(font->graphicsFont(), size);
    return Font::createWithStoredNames(font->graphicsFont(), fontName, stringForKey(stored, KXFontFamilyNameKey),
        stringForKey(stored, EXFontDisplayNameKey), size);
}
