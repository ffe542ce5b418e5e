/*
 * Converts paragraph styles to property-list dictionaries and back, and registers both directions
 * on the paragraph style class so that they can be reached by name. Writing copies the style's
 * properties under fixed keys and sends tab stops, text blocks and text lists through
 * quorDictionaryRepresentationsFromArray. Reading fills a mutable style through helpers that turn
 * unusable numbers into 0 and drop array elements of the wrong class, then answers an immutable
 * copy. The key strings stand once in the writer and once in the reader, so a change to one needs
 * the same change in the other.
 */
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/text/NSParagraphStyle+EXParagraphStyle.h"
#include "platform/text/TextTab.h"

#include <cmath>
#include <span>
#include <vector>

using plat::Array;
using plat::MutableParagraphStyle;
using plat::ParagraphStyle;
using plat::Ref;
using plat::Value;

namespace {

// A stored number: 0 when missing, not a number or not finite (a style holding NaN would lay
// out as nothing and never compare equal to itself).
double storedDouble(const Value& stored, const char* key)
{
    const Value& v = stored[key];
    if (!v.isNumber()) return 0;
    double d = v.asDouble();
    return std::isfinite(d) ? d : 0;
}

// The same for the properties kept in single precision: a number beyond its range is not
// finite there.
float storedFloat(const Value& stored, const char* key)
{
    // 1e300 passes storedDouble as a finite double but narrows to infinity here, hence the second
    // check.
    float f = float(storedDouble(stored, key));
    return std::isfinite(f) ? f : 0;
}

int64_t storedInteger(const Value& stored, const char* key)
{
    const Value& v = stored[key];
    if (!v.isNumber()) return 0;
    if (v.isReal()) {
        double d = v.asDouble();
        // Converting a double outside int64_t's range is undefined, so the bounds stay just inside
        // its limits of about 9.22e18 either way.
        return std::isfinite(d) && d > -9.2e18 && d < 9.2e18 ? int64_t(d) : 0;
    }
    return v.asInt();
}

template <class T> Array storedArray(const std::vector<Ref<T>>& objects)
{
    Array values;
    values.reserve(objects.size());
    for (const Ref<T>& o : objects) values.emplace_back(o);
    return quorDictionaryRepresentationsFromArray(values);
}

// The objects of class T made from a stored array; none for an absent array.
template <class T> std::vector<Ref<T>> objectsOfArray(const Value& stored)
{
    std::vector<Ref<T>> out;
    // Passing the class keeps dictionaries that name other classes from being made into objects.
    // The answer is null when nothing was made, which leaves `out` empty.
    Value made = quorArrayFromDictionaryRepresentations(stored, &T::classObject());
    if (!made.isArray()) return out;
    for (const Value& v : made.asArray())
        if (T* o = plat::objectCast<T>(v.asObject())) out.emplace_back(o);
    return out;
}

// The stored tab stops that can be laid out: of a known kind at a finite place, the stops the
// keyed archive takes too. Another stop, written into the style's archive, would make the whole
// archive unreadable.
std::vector<Ref<plat::TextTab>> storedTabStops(const Value& stored)
{
    std::vector<Ref<plat::TextTab>> stops = objectsOfArray<plat::TextTab>(stored);
    // Filtering runs on finished objects, since location and kind are read from the stop itself.
    // The test needs LeftTab and DecimalTab to be the lowest and highest kinds.
    std::erase_if(stops, [](const Ref<plat::TextTab>& stop) {
        return !std::isfinite(stop->location()) || stop->tabStopType() < plat::TextTab::LeftTab
            || stop->tabStopType() > plat::TextTab::DecimalTab;
    });
    return stops;
}

// Initialised for its side effect while the program's statics are set up; the value itself is not
// read.
[[maybe_unused]] const bool kParagraphStyleCodingRegistered = [] {
    plat::Class::extend(ParagraphStyle::classObject(), [](plat::Class& cls) {
        cls.adopt(EXKeyValueCoding::protocol());
        cls.addMethodIfAbsent(plat::Sel(EXInitWithExtraDictionarySelector),
            plat::MethodSignature { "@32@0:8@16@24", 2, false },
            [](plat::Object&, std::span<const Value> args) -> Value {
                // A call without arguments passes a null value on, for which the reader answers
                // null. The receiver is ignored, because the style is built fresh.
                return Value(paragraphStyleWithExtraDictionary(args.empty() ? Value() : args[0]));
            });
        cls.addMethodIfAbsent(plat::Sel("extraDictionaryRepresentationWithCodingContext:"),
            plat::MethodSignature { "@24@0:8@16", 1, false }, [](plat::Object& self, std::span<const Value>) -> Value {
                return extraDictionaryWithParagraphStyle(static_cast<ParagraphStyle*>(&self));
            });
    });
    return true;
}();

} // namespace

Value extraDictionaryWithParagraphStyle(const ParagraphStyle* style)
{
    if (!style) return {};
    plat::Dictionary d;
    d.set(EXClassNameKey, Value(EXParagraphStyleClassName));
    d.set("alignment", Value(style->alignment()));
    d.set("baseWritingDirection", Value(style->baseWritingDirection()));
    d.set("defaultTabInterval", Value(style->defaultTabInterval()));
    d.set("firstLineHeadIndent", Value(style->firstLineHeadIndent()));
    d.set("headerLevel", Value(style->headerLevel()));
    d.set("headIndent", Value(style->headIndent()));
    // Widening a float to double is exact, so storedFloat narrows it back to the same float on
    // reading.
    d.set("hyphenationFactor", Value(double(style->hyphenationFactor())));
    d.set("lineBreakMode", Value(style->lineBreakMode()));
    d.set("lineHeightMultiple", Value(style->lineHeightMultiple()));
    d.set("lineSpacing", Value(style->lineSpacing()));
    d.set("maximumLineHeight", Value(style->maximumLineHeight()));
    d.set("minimumLineHeight", Value(style->minimumLineHeight()));
    d.set("paragraphSpacing", Value(style->paragraphSpacing()));
    d.set("paragraphSpacingBefore", Value(style->paragraphSpacingBefore()));
    // An empty list is written as an empty array, which reads back as no objects.
    d.set("tabStops", Value(storedArray(style->tabStops())));
    d.set("tailIndent", Value(style->tailIndent()));
    d.set("textBlocks", Value(storedArray(style->textBlocks())));
    d.set("textLists", Value(storedArray(style->textLists())));
    d.set("tighteningFactorForTruncation", Value(double(style->tighteningFactorForTruncation())));
    return Value(std::move(d));
}

Ref<ParagraphStyle> paragraphStyleWithExtraDictionary(const Value& stored)
{
    if (!stored.isDictionary()) return {};
    Ref<MutableParagraphStyle> style = MutableParagraphStyle::create();
    // Each setter runs even when its key is missing, so the new style's own defaults are
    // overwritten with 0.
    style->setAlignment(storedInteger(stored, "alignment"));
    style->setBaseWritingDirection(storedInteger(stored, "baseWritingDirection"));
    style->setDefaultTabInterval(storedDouble(stored, "defaultTabInterval"));
    style->setFirstLineHeadIndent(storedDouble(stored, "firstLineHeadIndent"));
    style->setHeadIndent(storedDouble(stored, "headIndent"));
    style->setLineBreakMode(storedInteger(stored, "lineBreakMode"));
    style->setLineHeightMultiple(storedDouble(stored, "lineHeightMultiple"));
    style->setLineSpacing(storedDouble(stored, "lineSpacing"));
    style->setMaximumLineHeight(storedDouble(stored, "maximumLineHeight"));
    style->setMinimumLineHeight(storedDouble(stored, "minimumLineHeight"));
    style->setParagraphSpacing(storedDouble(stored, "paragraphSpacing"));
    style->setParagraphSpacingBefore(storedDouble(stored, "paragraphSpacingBefore"));
    style->setTailIndent(storedDouble(stored, "tailIndent"));
    style->setTabStops(storedTabStops(stored["tabStops"]));
    style->setHeaderLevel(storedInteger(stored, "headerLevel"));
    style->setHyphenationFactor(storedFloat(stored, "hyphenationFactor"));
    style->setTighteningFactorForTruncation(storedFloat(stored, "tighteningFactorForTruncation"));
    style->setTextBlocks(objectsOfArray<plat::TextTableBlock>(stored["textBlocks"]));
    style->setTextLists(objectsOfArray<plat::TextList>(stored["textLists"]));
    return plat::objectCast<ParagraphStyle>(style->copyObject());
}

Array quorDictionaryRepresentationsFromArray(const Array& objects)
{
    Array stored;
    stored.reserve(objects.size());
    for (const Value& v : objects) {
        Value d = extraDictionaryRepresentation(v.asObject());
        // Skipped objects leave no gap, so the result can be shorter than `objects` and its
        // indexes need not match.
        if (!d.isNull()) stored.push_back(std::move(d));
    }
    return stored;
}

Value quorArrayFromDictionaryRepresentations(const Value& stored, const plat::Class* only)
{
    if (!stored.isArray()) return {};
    Array made;
    for (const Value& element : stored.asArray()) {
        if (!element.isDictionary()) continue;
        if (only) {
            // Judged by the class the dictionary names before anything is made of it.
            const Value& name = element[EXClassNameKey];
            // With `only` set, a dictionary without a class name, or naming a class that is not
            // found, is skipped; without it, the choice is left to objectWithExtraDictionary.
            const plat::Class* cls = name.isString() ? plat::Class::named(name.asString()) : nullptr;
            if (!cls || !cls->isSubclassOf(*only)) continue;
        }
        Ref<plat::Object> object = objectWithExtraDictionary(plat::Object::classObject(), element);
        // Checked again on the finished object, since the named class's initialiser decides what
        // it really answers.
        if (!object || (only && !object->isKindOf(*only))) continue;
        made.emplace_back(std::move(object));
    }
    if (made.empty()) return {};
    return Value(std::move(made));
}
