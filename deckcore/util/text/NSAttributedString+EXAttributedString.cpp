#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/graphics/KXShadow.h"
#include "deckcore/util/system/KXURL.h"
#include "deckcore/util/text/KXUnicode.h"
#include "deckcore/util/text/NSAttributedString+EXAttributedString.h"
#include "platform/foundation/FileWrapper.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Shadow.h"
#include "platform/runtime/Format.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextAttachment.h"
#include "platform/text/TextTableBlock.h"

#include <algorithm>
#include <cmath>
#include <span>

using plat::Array;
using plat::AttributedString;
using plat::Dictionary;
using plat::MutableAttributedString;
using plat::Range;
using plat::Ref;
using plat::Value;

namespace {

// What a storable attribute holds, which reading checks: getters take a font attribute for a
// font, so a number stored there must not come back.
enum class Kind { Font, Color, ParagraphStyle, Shadow, Link, String, Integer, Real };

struct StorableAttribute {
    const char* name;
    Kind kind;
};

// In their stored order.
constexpr StorableAttribute kStorable[] = {
    { plat::BackgroundColorAttributeName, Kind::Color },
    { plat::BaselineOffsetAttributeName, Kind::Real },
    { plat::ExpansionAttributeName, Kind::Real },
    { plat::FontAttributeName, Kind::Font },
    { plat::ForegroundColorAttributeName, Kind::Color },
    { plat::KernAttributeName, Kind::Real },
    { plat::LigatureAttributeName, Kind::Integer },
    { plat::ObliquenessAttributeName, Kind::Real },
    { plat::ParagraphStyleAttributeName, Kind::ParagraphStyle },
    { plat::ShadowAttributeName, Kind::Shadow },
    { plat::StrikethroughColorAttributeName, Kind::Color },
    { plat::StrikethroughStyleAttributeName, Kind::Integer },
    { plat::StrokeColorAttributeName, Kind::Color },
    { plat::StrokeWidthAttributeName, Kind::Real },
    { plat::SuperscriptAttributeName, Kind::Integer },
    { plat::ToolTipAttributeName, Kind::String },
    { plat::UnderlineColorAttributeName, Kind::Color },
    { plat::UnderlineStyleAttributeName, Kind::Integer },
    { plat::LinkAttributeName, Kind::Link },
};

const StorableAttribute* storableAttribute(std::string_view name)
{
    for (const StorableAttribute& a : kStorable)
        if (name == a.name) return &a;
    return nullptr;
}

// The class objects of a kind must be of; null for kinds that are no objects.
const plat::Class* classOfKind(Kind kind)
{
    switch (kind) {
    case Kind::Font:
        return &plat::Font::classObject();
    case Kind::Color:
        return &plat::Color::classObject();
    case Kind::ParagraphStyle:
        return &plat::ParagraphStyle::classObject();
    case Kind::Shadow:
        return &plat::Shadow::classObject();
    case Kind::Link:
        return &KXURL::classObject();
    default:
        return nullptr;
    }
}

// A number as its attribute's type; null for what is no finite number of that type.
Value numberOfKind(const Value& value, Kind kind)
{
    if (!value.isNumber()) return {};
    double d = value.asDouble();
    if (!std::isfinite(d)) return {};
    if (kind == Kind::Real) return Value(d);
    if (value.isInteger() || value.isBool()) return Value(value.asInt());
    // A stored real for an integer attribute: its whole part, when an integer can hold it.
    if (d <= -9.2e18 || d >= 9.2e18) return {};
    return Value(int64_t(d));
}

// The value as stored under a storable name: its stored dictionary, or a number of the name's
// type, or a string where the name takes one; null when it has no stored form.
Value storedValue(const StorableAttribute& attribute, const Value& value)
{
    if (attribute.kind == Kind::Integer || attribute.kind == Kind::Real) return numberOfKind(value, attribute.kind);
    if (value.isString()) return attribute.kind == Kind::String || attribute.kind == Kind::Link ? value : Value();
    const plat::Object* object = value.asObject();
    // What reading would drop is not written.
    const plat::Class* wanted = classOfKind(attribute.kind);
    if (!object || !wanted || !object->isKindOf(*wanted)) return {};
    if (attribute.kind == Kind::Shadow) {
        // Text attributes hold any shadow; stored shadows are the core's.
        auto* shadow = plat::objectCast<plat::Shadow>(object);
        if (shadow && !plat::objectCast<KXShadow>(object)) {
            auto stored = plat::make<KXShadow>(
                shadow->shadowOffset(), shadow->shadowBlurRadius(), Ref<plat::Color>(shadow->shadowColor()));
            return extraDictionaryRepresentation(stored.get());
        }
    }
    return extraDictionaryRepresentation(object);
}

// A stored value read back for a storable name; null when it is not of the name's kind.
Value readValue(const StorableAttribute& attribute, const Value& stored)
{
    switch (attribute.kind) {
    case Kind::Integer:
    case Kind::Real:
        return numberOfKind(stored, attribute.kind);
    case Kind::String:
        return stored.isString() ? stored : Value();
    case Kind::Link:
        if (stored.isString()) return stored;
        break;
    default:
        break;
    }
    if (!stored.isDictionary()) return {};
    // The class is checked before anything is made: a stored dictionary may name any storable
    // class, and making one (a stack, a card) only to drop it is work a file should not cause.
    const plat::Class* wanted = classOfKind(attribute.kind);
    const Value* className = stored.asDictionary().find(EXClassNameKey);
    const plat::Class* named = className && className->isString() ? plat::Class::named(className->asString()) : nullptr;
    if (!wanted || !named || !named->isSubclassOf(*wanted)) return {};
    Ref<plat::Object> object = objectWithExtraDictionary(plat::Object::classObject(), stored);
    if (!object || !object->isKindOf(*wanted)) return {};
    return Value(std::move(object));
}

// Whether two stored values are the same: of one kind all the way down, with equal contents; a
// real that is not a number equals another such (a colour read with such components writes them
// again, and a text must equal itself).
bool sameStoredValue(const Value& a, const Value& b)
{
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case Value::Kind::Real: {
        double x = a.asDouble(), y = b.asDouble();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    case Value::Kind::Array: {
        const Array &x = a.asArray(), &y = b.asArray();
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!sameStoredValue(x[i], y[i])) return false;
        return true;
    }
    case Value::Kind::Dictionary: {
        const Dictionary &x = a.asDictionary(), &y = b.asDictionary();
        if (x.size() != y.size()) return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->first != j->first || !sameStoredValue(i->second, j->second)) return false;
        return true;
    }
    default:
        return a == b;
    }
}

// The immutable string a stored dictionary makes (see the header for what is dropped).
Ref<AttributedString> readAttributedString(const Value& stored)
{
    Ref<MutableAttributedString> whole = MutableAttributedString::create();
    if (!whole) {
        plat::log("Can't init empty attributed string");
        return {};
    }
    const Value* runs = stored.isDictionary() ? stored.asDictionary().find(EXAttributedStringRunsKey) : nullptr;
    if (runs && runs->isArray()) {
        for (const Value& run : runs->asArray()) {
            const Value* string
                = run.isDictionary() ? run.asDictionary().find(EXAttributedStringRunStringKey) : nullptr;
            if (!string || !string->isString()) {
                plat::log(plat::format("Can't init attributed string with string: %@", { string ? *string : run }));
                continue;
            }
            const Value* attributes = run.asDictionary().find(EXAttributedStringRunAttributesKey);
            Dictionary read;
            if (attributes && attributes->isDictionary()) {
                read = quorAttributesFromDictionaryRepresentation(*attributes);
            } else if (attributes && !string->asString().empty()) {
                plat::log(
                    plat::format("Can't init attributed string (%@) with attributes: %@", { *string, *attributes }));
            }
            Ref<AttributedString> piece = AttributedString::createWithUTF8(string->asString(), read);
            if (!piece) {
                plat::log(plat::format("Can't init attributed string with string: %@", { *string }));
                continue;
            }
            whole->appendAttributedString(*piece);
        }
    }
    Ref<AttributedString> copy = AttributedString::createWithAttributedString(*whole);
    if (!copy) plat::log(plat::format("Can't copy attributed string: %@", { Value(whole->string()) }));
    return copy;
}

// The attributed-string classes take part in storing by name, as the colour class does: their
// stored form is their own, not a list of keys.
[[maybe_unused]] const bool kAttributedStringCodingRegistered = [] {
    plat::Class::extend(AttributedString::classObject(), [](plat::Class& cls) {
        cls.adopt(EXKeyValueCoding::protocol());
        cls.addMethodIfAbsent(plat::Sel(EXInitWithExtraDictionarySelector),
            plat::MethodSignature { "@32@0:8@16@24", 2, false },
            [](plat::Object&, std::span<const Value> args) -> Value {
                return Value(readAttributedString(args.empty() ? Value() : args[0]));
            });
        cls.addMethodIfAbsent(plat::Sel("extraDictionaryRepresentationWithCodingContext:"),
            plat::MethodSignature { "@24@0:8@16", 1, false }, [](plat::Object& self, std::span<const Value>) -> Value {
                return extraDictionaryWithAttributedString(static_cast<AttributedString*>(&self));
            });
    });
    // Styled text and the values inside it, as the keyed archives beside the stored forms hold
    // them.
    for (const char* name : { "NSAttributedString", "NSMutableAttributedString", "NSTextStorage", "NSFont", "NSColor",
             "KXGradientColor", "NSParagraphStyle", "NSMutableParagraphStyle", "NSShadow", "NSTextTab", "NSTextList",
             "NSTextAttachment", "NSURL" })
        EXAllowArchivedClass(name);
    return true;
}();

} // namespace

const std::vector<std::string>& quorAcceptableStringAttributesForStoring()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const StorableAttribute& a : kStorable) out.emplace_back(a.name);
        return out;
    }();
    return names;
}

bool quorIsStorableStringAttribute(std::string_view name) { return storableAttribute(name) != nullptr; }

Value extraDictionaryWithAttributedString(const AttributedString* string)
{
    if (!string) return {};
    Dictionary d;
    d.set(EXClassNameKey, Value(EXAttributedStringClassName));
    d.set(EXAttributedStringRunsKey, Value(quorArrayRepresentation(*string)));
    return Value(std::move(d));
}

Ref<AttributedString> attributedStringWithExtraDictionary(const Value& stored) { return readAttributedString(stored); }

Array quorArrayRepresentation(const AttributedString& string)
{
    Array runs;
    const std::u16string& units = string.characters();
    const size_t length = string.length();
    size_t index = 0;
    while (index < length) {
        Range rest { index, length - index };
        Range run;
        const Dictionary& attributes = string.attributesAtIndex(index, &run, &rest);
        // A string always answers a run holding the index; one that did not would loop here.
        if (run.location != index || run.length == 0) run = { index, 1 };
        size_t end = std::min<size_t>(run.location + run.length, length);
        Dictionary entry;
        entry.set(EXAttributedStringRunAttributesKey, Value(quorDictionaryRepresentationFromAttributes(attributes)));
        entry.set(EXAttributedStringRunStringKey,
            Value(KXUTF8FromUTF16(std::u16string_view(units).substr(index, end - index))));
        runs.emplace_back(std::move(entry));
        index = end;
    }
    return runs;
}

bool isExtraEqualToAttributedString(const AttributedString& string, const AttributedString* other)
{
    if (!other) return false;
    if (other == &string) return true;
    if (other->characters() != string.characters()) return false;
    return sameStoredValue(Value(quorArrayRepresentation(string)), Value(quorArrayRepresentation(*other)));
}

Dictionary quorDictionaryRepresentationFromAttributes(const Dictionary& attributes)
{
    Dictionary stored;
    for (const StorableAttribute& a : kStorable) {
        const Value* value = attributes.find(a.name);
        if (!value) continue;
        Value s = storedValue(a, *value);
        if (!s.isNull()) stored.set(a.name, std::move(s));
    }
    return stored;
}

Dictionary quorAttributesFromDictionaryRepresentation(const Value& stored)
{
    Dictionary attributes;
    if (!stored.isDictionary()) return attributes;
    for (const auto& [name, value] : stored.asDictionary()) {
        Value read;
        if (const StorableAttribute* a = storableAttribute(name)) {
            read = readValue(*a, value);
        } else if (value.isDictionary()) {
            // Names outside the list are kept as read: nothing here reads them.
            read = Value(objectWithExtraDictionary(plat::Object::classObject(), value));
        } else {
            read = value;
        }
        if (!read.isNull()) attributes.set(name, std::move(read));
    }
    return attributes;
}

Ref<AttributedString> extraAttributedStringWithImage(const plat::Image* image)
{
    if (!image) return {};
    plat::Data tiff = image->encode(plat::ImageFileType::TIFF);
    if (tiff.empty()) return {};
    Ref<plat::FileWrapper> wrapper = plat::FileWrapper::regularFileWithContents(std::move(tiff));
    if (!wrapper) return {};
    wrapper->setPreferredFilename("image.tiff");
    Ref<plat::TextAttachment> attachment = plat::TextAttachment::create(std::move(wrapper));
    if (!attachment) return {};
    Dictionary attributes;
    attributes.set(plat::AttachmentAttributeName, Value(std::move(attachment)));
    return AttributedString::create(std::u16string(1, plat::AttachmentCharacter), attributes);
}

void replaceOccurencesOfString(
    MutableAttributedString& string, std::u16string_view search, std::u16string_view replacement)
{
    if (search.empty()) return;
    size_t from = 0;
    for (;;) {
        size_t found = std::u16string_view(string.characters()).find(search, from);
        if (found == std::u16string_view::npos) return;
        string.replaceCharactersInRange({ found, search.size() }, replacement);
        // On after the replacement, which may itself hold the search string.
        from = found + replacement.size();
    }
}

void replaceOccurencesOfString(MutableAttributedString& string, std::string_view search, std::string_view replacement)
{
    Ref<AttributedString> s = AttributedString::createWithUTF8(search);
    Ref<AttributedString> r = AttributedString::createWithUTF8(replacement);
    replaceOccurencesOfString(string, std::u16string_view(s->characters()), std::u16string_view(r->characters()));
}
