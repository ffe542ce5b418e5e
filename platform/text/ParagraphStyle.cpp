/*
 * Keeps one paragraph's layout settings as plain fields plus three lists of shared objects, and
 * compares, hashes, copies and archives them. Both kinds of style run on the same base-class code;
 * the mutable kind differs in its setters and in how it copies. Copies go through setValuesFrom,
 * which takes over the fields and list references without cloning the tab stops, blocks or lists
 * themselves. Archiving writes each value under a string key that reading must repeat exactly. A
 * new property therefore has to be added to the comparison, the copy and both archive methods
 * together.
 */
#include "platform/text/ParagraphStyle.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/text/TextTableBlock.h"

#include <algorithm>

namespace plat {

QUOR_DEFINE_CLASS(ParagraphStyle, "NSParagraphStyle", [](Class& c) { c.adopt(Coding::protocol()); })
QUOR_DEFINE_CLASS(MutableParagraphStyle, "NSMutableParagraphStyle")

ParagraphStyle::ParagraphStyle()
    : tabStops_(defaultTabStops())
{
}

ParagraphStyle* ParagraphStyle::defaultParagraphStyle()
{
    // Built once, on the first call, and leaked on purpose: it is not destroyed at exit, so the
    // plain pointer handed out stays valid. Callers share this one object.
    static ParagraphStyle* style = make<ParagraphStyle>().leak();
    return style;
}

Ref<ParagraphStyle> ParagraphStyle::create() { return make<ParagraphStyle>(); }

std::vector<Ref<TextTab>> ParagraphStyle::defaultTabStops()
{
    std::vector<Ref<TextTab>> stops;
    // The stops fall at 28, 56, 84 and so on up to 336. Each call makes new tab objects, so two
    // styles' default stops match by isEqual, not by pointer.
    for (int i = 1; i <= 12; ++i) stops.push_back(adopt(new TextTab(TextTab::LeftTab, float(28 * i))));
    return stops;
}

namespace {

template <class T> bool sameObjects(const std::vector<Ref<T>>& a, const std::vector<Ref<T>>& b)
{
    // Passing both end iterators makes lists of different length unequal instead of reading past
    // the shorter one. Order counts. Two null entries match through x == y, while a null against
    // an object does not.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](const Ref<T>& x, const Ref<T>& y) { return x == y || (x && y && x->isEqual(y.get())); });
}

} // namespace

bool ParagraphStyle::isEqual(const Object* other) const
{
    auto* o = objectCast<ParagraphStyle>(other);
    if (!o) return false;
    // The identity test is more than a shortcut: a style holding a NaN equals itself here, though
    // the field comparisons below would say no.
    if (o == this) return true;
    return alignment_ == o->alignment_ && baseWritingDirection_ == o->baseWritingDirection_
        && defaultTabInterval_ == o->defaultTabInterval_ && firstLineHeadIndent_ == o->firstLineHeadIndent_
        && headIndent_ == o->headIndent_ && tailIndent_ == o->tailIndent_ && headerLevel_ == o->headerLevel_
        && hyphenationFactor_ == o->hyphenationFactor_ && lineBreakMode_ == o->lineBreakMode_
        && lineHeightMultiple_ == o->lineHeightMultiple_ && lineSpacing_ == o->lineSpacing_
        && minimumLineHeight_ == o->minimumLineHeight_ && maximumLineHeight_ == o->maximumLineHeight_
        && paragraphSpacing_ == o->paragraphSpacing_ && paragraphSpacingBefore_ == o->paragraphSpacingBefore_
        && tighteningFactorForTruncation_ == o->tighteningFactorForTruncation_ && sameObjects(tabStops_, o->tabStops_)
        && sameObjects(textBlocks_, o->textBlocks_) && sameObjects(textLists_, o->textLists_);
}

size_t ParagraphStyle::hash() const
{
    // Few properties, so that equal styles (compared exactly) hash alike.
    size_t h = std::hash<int64_t>()(alignment_);
    // Adding 0.0 turns -0.0 into 0.0. The two compare equal in isEqual, so they must also hash
    // alike.
    h = h * 31 + std::hash<double>()(headIndent_ + 0.0);
    h = h * 31 + std::hash<double>()(firstLineHeadIndent_ + 0.0);
    h = h * 31 + std::hash<double>()(lineSpacing_ + 0.0);
    // The number of stops is enough: equal styles have equally many, and isEqual settles
    // collisions. A mutable style's hash changes with these properties, so it must not be edited
    // while it is a key in a hashed collection.
    return h * 31 + tabStops_.size();
}

std::string ParagraphStyle::description() const
{
    return "<ParagraphStyle alignment " + std::to_string(alignment_) + ", head indent " + std::to_string(headIndent_)
        + ", line spacing " + std::to_string(lineSpacing_) + ", " + std::to_string(tabStops_.size()) + " tab stops>";
}

Ref<Object> ParagraphStyle::copyObject() const
{
    // Tests the exact class, so a mutable style falls through to a real copy and later edits to it
    // can't reach the holder of that copy. The const_cast is there because the reference returned
    // is to a non-const object.
    if (&isa() == &ParagraphStyle::classObject()) return Ref<Object>(const_cast<ParagraphStyle*>(this));
    auto copy = make<ParagraphStyle>();
    copy->setValuesFrom(*this);
    return copy;
}

Ref<Object> ParagraphStyle::mutableCopyObject() const { return MutableParagraphStyle::createWithStyle(*this); }

namespace {

template <class T> Array objectsArray(const std::vector<Ref<T>>& objects)
{
    Array array;
    // Null entries are skipped, so the archived array can be shorter than the list.
    for (const Ref<T>& object : objects)
        if (object) array.emplace_back(object);
    return array;
}

// Only objects of the array's class are kept: layout uses them as that class.
template <class T> std::vector<Ref<T>> objectsOfClass(const Value& value)
{
    std::vector<Ref<T>> objects;
    for (const Value& v : value.asArray())
        if (T* object = v.asObject<T>()) objects.emplace_back(object);
    return objects;
}

} // namespace

void ParagraphStyle::encodeWithCoder(KeyedArchiver& coder) const
{
    coder.encodeInt64(alignment_, "alignment");
    coder.encodeInt64(baseWritingDirection_, "baseWritingDirection");
    coder.encodeDouble(defaultTabInterval_, "defaultTabInterval");
    coder.encodeDouble(firstLineHeadIndent_, "firstLineHeadIndent");
    coder.encodeDouble(headIndent_, "headIndent");
    coder.encodeDouble(tailIndent_, "tailIndent");
    coder.encodeInt64(headerLevel_, "headerLevel");
    coder.encodeFloat(hyphenationFactor_, "hyphenationFactor");
    coder.encodeInt64(lineBreakMode_, "lineBreakMode");
    coder.encodeDouble(lineHeightMultiple_, "lineHeightMultiple");
    coder.encodeDouble(lineSpacing_, "lineSpacing");
    coder.encodeDouble(minimumLineHeight_, "minimumLineHeight");
    coder.encodeDouble(maximumLineHeight_, "maximumLineHeight");
    coder.encodeDouble(paragraphSpacing_, "paragraphSpacing");
    coder.encodeDouble(paragraphSpacingBefore_, "paragraphSpacingBefore");
    coder.encodeFloat(tighteningFactorForTruncation_, "tighteningFactorForTruncation");
    coder.encodeValue(Value(objectsArray(tabStops_)), "tabStops");
    coder.encodeValue(Value(objectsArray(textLists_)), "textLists");
    // Text blocks have no archived form; a style read back has none.
}

bool ParagraphStyle::initWithCoder(KeyedUnarchiver& coder)
{
    alignment_ = coder.decodeInt64("alignment");
    baseWritingDirection_ = coder.decodeInt64("baseWritingDirection");
    defaultTabInterval_ = coder.decodeDouble("defaultTabInterval");
    firstLineHeadIndent_ = coder.decodeDouble("firstLineHeadIndent");
    headIndent_ = coder.decodeDouble("headIndent");
    tailIndent_ = coder.decodeDouble("tailIndent");
    headerLevel_ = coder.decodeInt64("headerLevel");
    hyphenationFactor_ = coder.decodeFloat("hyphenationFactor");
    lineBreakMode_ = coder.decodeInt64("lineBreakMode");
    lineHeightMultiple_ = coder.decodeDouble("lineHeightMultiple");
    lineSpacing_ = coder.decodeDouble("lineSpacing");
    minimumLineHeight_ = coder.decodeDouble("minimumLineHeight");
    maximumLineHeight_ = coder.decodeDouble("maximumLineHeight");
    paragraphSpacing_ = coder.decodeDouble("paragraphSpacing");
    paragraphSpacingBefore_ = coder.decodeDouble("paragraphSpacingBefore");
    // An archive without this key gets the same 0.05 that a new style starts with, not a zero.
    tighteningFactorForTruncation_ = coder.containsValueForKey("tighteningFactorForTruncation")
        ? coder.decodeFloat("tighteningFactorForTruncation")
        : 0.05f;
    // A missing key means the 12 default stops, but an archived empty array stays empty: a style
    // whose stops were all removed reads back without any.
    tabStops_ = coder.containsValueForKey("tabStops") ? objectsOfClass<TextTab>(coder.decodeValue("tabStops"))
                                                      : defaultTabStops();
    textLists_ = objectsOfClass<TextList>(coder.decodeValue("textLists"));
    // Drops blocks the object may have held before, so the result depends on the archive alone.
    textBlocks_.clear();
    // Failure is checked once, after all fields have been overwritten; on false the style no
    // longer has its earlier values.
    return !coder.failed();
}

// Text blocks are carried over here, unlike in an archive. The vectors are copied, so adding or
// removing a stop in one style leaves the other's list alone, but the stop objects are the same.
void ParagraphStyle::setValuesFrom(const ParagraphStyle& other)
{
    alignment_ = other.alignment_;
    baseWritingDirection_ = other.baseWritingDirection_;
    defaultTabInterval_ = other.defaultTabInterval_;
    firstLineHeadIndent_ = other.firstLineHeadIndent_;
    headIndent_ = other.headIndent_;
    tailIndent_ = other.tailIndent_;
    headerLevel_ = other.headerLevel_;
    hyphenationFactor_ = other.hyphenationFactor_;
    lineBreakMode_ = other.lineBreakMode_;
    lineHeightMultiple_ = other.lineHeightMultiple_;
    lineSpacing_ = other.lineSpacing_;
    minimumLineHeight_ = other.minimumLineHeight_;
    maximumLineHeight_ = other.maximumLineHeight_;
    paragraphSpacing_ = other.paragraphSpacing_;
    paragraphSpacingBefore_ = other.paragraphSpacingBefore_;
    tighteningFactorForTruncation_ = other.tighteningFactorForTruncation_;
    tabStops_ = other.tabStops_;
    textBlocks_ = other.textBlocks_;
    textLists_ = other.textLists_;
}

Ref<MutableParagraphStyle> MutableParagraphStyle::create() { return make<MutableParagraphStyle>(); }

Ref<MutableParagraphStyle> MutableParagraphStyle::createWithStyle(const ParagraphStyle& style)
{
    auto copy = make<MutableParagraphStyle>();
    copy->setValuesFrom(style);
    return copy;
}

// Appends without sorting or looking for duplicates. Since isEqual compares stops in order, the
// same stops added in another order make an unequal style.
void MutableParagraphStyle::addTabStop(Ref<TextTab> stop) { tabStops_.push_back(std::move(stop)); }

void MutableParagraphStyle::removeTabStop(const TextTab* stop)
{
    // Matches by pointer, not by isEqual, and removes every entry for that object. A stop taken
    // from a fresh defaultTabStops() call therefore removes nothing, even if its position matches;
    // pass one obtained from tabStops().
    std::erase_if(tabStops_, [&](const Ref<TextTab>& t) { return t.get() == stop; });
}

} // namespace plat
