/*
 * Tests attributed strings by comparing them with a deliberately simple model that stores one
 * dictionary per UTF-16 unit. Edits are applied to both, and expectMatches then compares text,
 * attributes, effective ranges and run count, so run splitting and merging is checked without
 * repeating its logic. Other tests cover range queries with limits, conversion of invalid text,
 * copying and equality, and conversion of paragraph styles and fonts. The archive tests write a
 * string holding many kinds of attribute value, read it back, and then damage a small archive in
 * several ways to check that reading fails with a decode error.
 */
#include "platform/text/AttributedString.h"

#include "platform/foundation/FileWrapper.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Shadow.h"
#include "platform/text/Font.h"
#include "platform/text/FontManager.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextAttachment.h"
#include "platform/text/TextList.h"
#include "platform/text/TextTab.h"
#include "platform/text/TextTableBlock.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace plat;

namespace {

// The naive form of an attributed string: each unit with its own dictionary.
struct Model {
    std::u16string text;
    // Kept at the same length as text; entry i belongs to unit i.
    std::vector<Dictionary> attributes;

    // Takes its starting state from the string itself, so it is meaningful only before the edits
    // under test. Later changes must be made to the model separately.
    static Model of(const AttributedString& s)
    {
        Model m { s.characters(), {} };
        for (size_t i = 0; i < s.length(); ++i) m.attributes.push_back(s.attributesAtIndex(i));
        return m;
    }
    // New text gets one dictionary throughout: the given one, else that of the first replaced
    // unit, else of the unit before, else of the first unit, else an empty one. In "Hello world",
    // inserting at 6 copies from the space at 5.
    void replace(Range r, std::u16string_view chars, const Dictionary* given)
    {
        // The location is clipped before the length, so the subtraction cannot wrap. { 9, 100 }
        // becomes { 9, 2 }, and { 50, 3 } becomes { 11, 0 }, an append.
        r.location = std::min<uint64_t>(r.location, text.size());
        r.length = std::min<uint64_t>(r.length, text.size() - r.location);
        // A copy, because the erase below removes or moves the entry it came from.
        Dictionary d;
        if (given)
            d = *given;
        else if (r.length)
            d = attributes[r.location];
        else if (r.location)
            d = attributes[r.location - 1];
        else if (!text.empty())
            d = attributes[0];
        text.replace(r.location, r.length, chars);
        attributes.erase(attributes.begin() + ptrdiff_t(r.location), attributes.begin() + ptrdiff_t(r.end()));
        attributes.insert(attributes.begin() + ptrdiff_t(r.location), chars.size(), d);
    }
    template <class F> void change(Range r, F f)
    {
        // The end is clipped and a start past the text runs no iterations, so any range is
        // accepted.
        for (uint64_t i = r.location; i < std::min<uint64_t>(r.end(), text.size()); ++i) f(attributes[i]);
    }
};

// The string agrees with the model unit by unit, its runs are the longest ones, and each
// effective range is the stretch of equal dictionaries around the index.
void expectMatches(const AttributedString& s, const Model& m)
{
    ASSERT_EQ(s.characters(), m.text);
    size_t runs = 0;
    // Visits the first index of each run and jumps to its end. The ASSERT checks leave only this
    // function, so a caller that loops must test for the failure itself.
    for (size_t i = 0; i < m.text.size();) {
        Range effective;
        const Dictionary& d = s.attributesAtIndex(i, &effective);
        ASSERT_EQ(d, m.attributes[i]) << "at " << i;
        size_t end = i;
        while (end < m.text.size() && m.attributes[end] == m.attributes[i]) ++end;
        ASSERT_EQ(effective, (Range { i, end - i })) << "at " << i;
        i = end;
        ++runs;
    }
    // Counts stretches of equal dictionaries, so two equal neighbouring runs left unmerged fail
    // here.
    EXPECT_EQ(s.numberOfRuns(), runs);
}

const Dictionary bold { { "NSKern", 2 } };
const Dictionary red { { "NSColor", "red" } };
// Equals what adding "NSKern" 2 to red gives, so edits can produce runs that must merge with it.
const Dictionary boldRed { { "NSColor", "red" }, { "NSKern", 2 } };

// "Hello world": "Hello" bold, " " plain, "world" red.
Ref<MutableAttributedString> fixture()
{
    // Three runs: { 0, 5 }, { 5, 1 } and { 6, 5 }. The ranges in the tests below rely on this
    // layout.
    auto s = MutableAttributedString::create(u"Hello world");
    s->setAttributes(bold, { 0, 5 });
    s->setAttributes(red, { 6, 5 });
    return s;
}

TEST(AttributedStringTest, EditsAgreeWithPerCharacterModel)
{
    // Each case makes the same edit to the string and to the model; the shared loop at the end
    // does the comparing.
    struct Case {
        const char* name;
        std::function<void(MutableAttributedString&, Model&)> edit;
    };
    const Case cases[] = {
        { "plain replacement takes the first replaced character's attributes",
            [](auto& s, auto& m) {
                // Replaces "o w" across all three runs. The new text takes the bold of the "o",
                // giving "HellXYZWorld" with 8 bold units and 4 red ones; the plain run
                // disappears.
                s.replaceCharactersInRange(Range { 4, 3 }, std::u16string_view(u"XYZW"));
                m.replace({ 4, 3 }, u"XYZW", nullptr);
            } },
        { "insertion takes the attributes of the character before",
            [](auto& s, auto& m) {
                s.replaceCharactersInRange(Range { 6, 0 }, std::u16string_view(u"ab"));
                m.replace({ 6, 0 }, u"ab", nullptr);
            } },
        { "insertion at the start takes the first character's",
            [](auto& s, auto& m) {
                s.replaceCharactersInRange(Range { 0, 0 }, std::u16string_view(u">"));
                m.replace({ 0, 0 }, u">", nullptr);
            } },
        { "a range past the end is clipped",
            [](auto& s, auto& m) {
                s.replaceCharactersInRange(Range { 9, 100 }, std::u16string_view(u"!"));
                m.replace({ 9, 100 }, u"!", nullptr);
            } },
        { "a range starting past the end appends",
            [](auto& s, auto& m) {
                s.replaceCharactersInRange(Range { 50, 3 }, std::u16string_view(u"?"));
                m.replace({ 50, 3 }, u"?", nullptr);
            } },
        { "deleting across runs joins equal neighbours",
            [](auto& s, auto& m) {
                // With "world" made bold too, removing the plain space must leave "Helloworld" as
                // a single run.
                s.setAttributes(bold, { 6, 5 });
                m.change({ 6, 5 }, [](Dictionary& d) { d = bold; });
                s.deleteCharactersInRange({ 5, 1 });
                m.replace({ 5, 1 }, u"", nullptr);
            } },
        { "attributed replacement keeps its own runs",
            [](auto& s, auto& m) {
                auto r = MutableAttributedString::create(u"12", red);
                // Makes the "2" red with kerning while the "1" stays only red, so the replacement
                // brings two runs.
                r->addAttribute("NSKern", 2, { 1, 1 });
                s.replaceCharactersInRange({ 3, 4 }, *r);
                // The model takes one dictionary per call, hence two steps: "1" replaces the four
                // units, then "2" is inserted behind it.
                m.replace({ 3, 4 }, u"1", &red);
                m.replace({ 4, 0 }, u"2", &boldRed);
            } },
        { "add and remove over parts of runs",
            [](auto& s, auto& m) {
                s.addAttribute("NSColor", "red", { 2, 5 });
                m.change({ 2, 5 }, [](Dictionary& d) { d.set("NSColor", "red"); });
                // Leaves four runs: { 0, 2 } without attributes, { 2, 1 } red, { 3, 2 } red with
                // kerning, and { 5, 6 } red, where the space has joined "world".
                s.removeAttribute("NSKern", { 0, 3 });
                m.change({ 0, 3 }, [](Dictionary& d) { d.remove("NSKern"); });
            } },
        { "setting a run's own attributes over its neighbour merges them",
            [](auto& s, auto& m) {
                // The space turns red and must merge with "world" into { 5, 6 }.
                s.setAttributes(red, { 5, 1 });
                m.change({ 5, 1 }, [](Dictionary& d) { d = red; });
            } },
        { "an empty range at the end touches nothing",
            [](auto& s, auto& m) {
                // 11 is the length of the text, so both ranges cover no unit, and the model is
                // left as it was.
                s.addAttribute("NSKern", 9, { 11, 0 });
                s.addAttribute("NSKern", 9, { 40, 5 });
                (void)m;
            } },
        { "replacing with itself",
            [](auto& s, auto& m) {
                // Source and destination are one object, so the source must not be read after it
                // has begun to change. The result is "Hello world" twice.
                s.replaceCharactersInRange({ 0, 0 }, s);
                // The model inserts from a copy, last unit first and always at 0, which restores
                // the original order.
                Model before = m;
                for (size_t i = before.text.size(); i-- > 0;)
                    m.replace({ 0, 0 }, std::u16string(1, before.text[i]), &before.attributes[i]);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = fixture();
        Model m = Model::of(*s);
        c.edit(*s, m);
        expectMatches(*s, m);
    }
}

TEST(AttributedStringTest, RandomEditsAgreeWithModel)
{
    // A fixed sequence of mixed edits: the model and the runs must agree after each.
    auto s = fixture();
    Model m = Model::of(*s);
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        // The unsigned multiplication wraps by definition, so every platform gets the same
        // sequence. The result is taken from the upper bits, as the low bits of such a generator
        // repeat quickly.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    // Few distinct dictionaries, so that neighbouring runs often become equal and have to merge.
    const Dictionary palette[] = { {}, bold, red, boldRed };
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        size_t len = s->length();
        // Locations go up to two past the end and lengths up to 5, so clipped, empty and outside
        // ranges all occur. Braces fix the order of the two calls, which keeps the sequence
        // reproducible.
        Range r { next(uint32_t(len + 3)), next(6) };
        switch (next(4)) {
        case 0: {
            // Zero to three letters: with none, a nonempty range is deleted.
            std::u16string chars(next(4), u'a' + char16_t(step % 26));
            s->replaceCharactersInRange(r, std::u16string_view(chars));
            m.replace(r, chars, nullptr);
            break;
        }
        case 1: {
            const Dictionary& d = palette[next(4)];
            s->setAttributes(d, r);
            m.change(r, [&](Dictionary& x) { x = d; });
            break;
        }
        case 2:
            s->addAttribute("NSKern", 2, r);
            m.change(r, [](Dictionary& x) { x.set("NSKern", 2); });
            break;
        default:
            s->removeAttribute("NSColor", r);
            m.change(r, [](Dictionary& x) { x.remove("NSColor"); });
            break;
        }
        expectMatches(*s, m);
        // A fatal failure inside expectMatches does not stop this test, and after one mismatch
        // every later step would fail as well.
        if (HasFatalFailure()) return;
    }
}

TEST(AttributedStringTest, EffectiveRangesWithinLimitsAndPerAttribute)
{
    auto s = fixture();
    s->addAttribute("NSLink", "x", { 0, 11 });
    Range range;
    Range limit { 2, 2 };
    // The bold run is { 0, 5 }; the limit cuts the reported range to { 2, 2 }.
    s->attributesAtIndex(3, &range, &limit);
    EXPECT_EQ(range, (Range { 2, 2 }));
    // An index at or past the end gives an empty range at the end and no attributes, not an error.
    s->attributesAtIndex(11, &range);
    EXPECT_EQ(range, (Range { 11, 0 }));
    EXPECT_TRUE(s->attributesAtIndex(500, &range).empty());

    // The link is the same across every run.
    EXPECT_EQ(s->attributeAtIndex("NSLink", 7, &range), Value("x"));
    EXPECT_EQ(range, (Range { 0, 11 }));
    limit = { 3, 5 };
    s->attributeAtIndex("NSLink", 7, &range, &limit);
    EXPECT_EQ(range, (Range { 3, 5 }));
    // Absent attributes have their effective range too.
    EXPECT_TRUE(s->attributeAtIndex("NSKern", 6, &range).isNull());
    // The space and "world" both lack kerning, so the range joins them although their dictionaries
    // differ.
    EXPECT_EQ(range, (Range { 5, 6 }));
    EXPECT_TRUE(s->attributeAtIndex("NSKern", 99, &range).isNull());
    EXPECT_EQ(range, (Range { 11, 0 }));

    std::vector<Range> runs;
    s->forEachRun({ 3, 100 }, [&](Range r, const Dictionary&) { runs.push_back(r); });
    // The walk starts inside "Hello", so the first range is only its last two units, and the
    // length of 100 is clipped to the text.
    EXPECT_EQ(runs, (std::vector<Range> { { 3, 2 }, { 5, 1 }, { 6, 5 } }));

    auto sub = s->attributedSubstringFromRange({ 4, 3 });
    EXPECT_EQ(sub->string(), "o w");
    EXPECT_EQ(sub->numberOfRuns(), 3u);
    // Attributes move with their text: index 2 of the substring is index 6 of the original.
    EXPECT_EQ(sub->attributesAtIndex(2), s->attributesAtIndex(6));
}

TEST(AttributedStringTest, Unicode)
{
    // Invalid bytes become U+FFFD, one unit each, by the readers' shared rule.
    auto s = AttributedString::createWithUTF8("a\x80z\xE2\x82!");
    // The stray 0x80 gives one U+FFFD, and the cut-off sequence E2 82 gives one for both bytes
    // together. The z also ends the \x80 escape, which would take in a following hex digit.
    EXPECT_EQ(s->characters(), u"a\uFFFDz\uFFFD!");
    // Pairs stay pairs; lone surrogates stay units and leave as U+FFFD.
    auto pair = AttributedString::createWithUTF8("\xF0\x9F\x98\x80x");
    // The emoji takes two UTF-16 units and the x one.
    EXPECT_EQ(pair->length(), 3u);
    EXPECT_EQ(pair->string(), "\xF0\x9F\x98\x80x");
    auto lone = AttributedString::create(std::u16string { u'a', char16_t(0xD800), u'b', char16_t(0xDC00) });
    EXPECT_EQ(lone->length(), 4u);
    // The literal is split because "\xBDb" would be read as one longer hex escape.
    EXPECT_EQ(lone->string(),
        "a\xEF\xBF\xBD"
        "b\xEF\xBF\xBD");
}

TEST(AttributedStringTest, EqualityCopiesAndChangeCount)
{
    auto a = fixture();
    auto b = fixture();
    EXPECT_TRUE(a->isEqual(b.get()));
    b->addAttribute("KXStoredStrokeWidth", 3, { 1, 1 });
    EXPECT_FALSE(a->isEqual(b.get()));
    // Removing the attribute over the whole text must also undo the run split it caused, or at
    // least not let that split affect equality.
    b->removeAttribute("KXStoredStrokeWidth", { 0, 11 });
    EXPECT_TRUE(a->isEqual(b.get()));

    uint64_t count = a->changeCount();
    a->addAttribute("NSKern", 1, { 0, 1 });
    a->replaceCharactersInRange(Range { 0, 0 }, std::u16string_view(u"x"));
    // Each edit adds exactly one, whether it changes attributes or text.
    EXPECT_EQ(a->changeCount(), count + 2);

    Ref<Object> copy = a->copyObject();
    // A plain copy of a mutable string is the immutable class; a mutable copy has to be asked for
    // separately.
    EXPECT_EQ(copy->isa().name(), "NSAttributedString");
    EXPECT_TRUE(copy->isEqual(a.get()));
    Ref<Object> mutableCopy = a->mutableCopyObject();
    // Fatal on purpose, since the unchecked cast below relies on this type.
    ASSERT_TRUE(objectCast<MutableAttributedString>(mutableCopy.get()));
    static_cast<MutableAttributedString*>(mutableCopy.get())->deleteCharactersInRange({ 0, 1 });
    // The deletion in the mutable copy must not reach the original.
    EXPECT_EQ(a->string(), "xHello world");
}

TEST(AttributedStringTest, AlignmentCopiesEachRunsStyle)
{
    auto style = MutableParagraphStyle::create();
    style->setHeadIndent(10);
    auto s = MutableAttributedString::create(u"one two", { { ParagraphStyleAttributeName, style } });
    // Clears the style from "two", so the alignment has to work both on a run with a style and on
    // one without.
    s->setAttributes({}, { 4, 3 });
    s->setAlignment(TextAlignmentCenter, { 0, 7 });
    auto* first = s->attributeAtIndex(ParagraphStyleAttributeName, 0).asObject<ParagraphStyle>();
    auto* second = s->attributeAtIndex(ParagraphStyleAttributeName, 5).asObject<ParagraphStyle>();
    ASSERT_TRUE(first && second);
    // Styles may be shared with other text, so setting the alignment must put a changed copy in
    // the run and leave the caller's style alone.
    EXPECT_NE(first, style.get());
    EXPECT_EQ(style->alignment(), TextAlignmentLeft);
    EXPECT_EQ(first->alignment(), TextAlignmentCenter);
    EXPECT_EQ(first->headIndent(), 10);
    EXPECT_EQ(second->alignment(), TextAlignmentCenter);
    // A run without a style starts from the defaults, not from its neighbour's head indent of 10.
    EXPECT_EQ(second->headIndent(), 0);
}

// The classes an archive of styled text may hold.
const KeyedUnarchiver::ClassNames textClasses { "NSAttributedString", "NSMutableAttributedString", "NSColor", "NSFont",
    "NSParagraphStyle", "NSShadow", "NSTextTab", "NSTextList", "NSTextAttachment" };

// Two opposite pixels of a 2 by 2 bitmap are painted, red and blue; the other two keep the
// context's initial content.
Ref<Image> checkerImage()
{
    Ref<BitmapContext> context = BitmapContext::create(nullptr, 2, 2, 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    context->setRGBFillColor(1, 0, 0, 1);
    context->fillRect({ 0, 0, 1, 1 });
    context->setRGBFillColor(0, 0, 1, 1);
    context->fillRect({ 1, 1, 1, 1 });
    return context->createImage();
}

Ref<Color> patternColor()
{
    Ref<Image> image = checkerImage();
    Rect cell(0, 0, 2, 2);
    // The drawing function captures the image reference by value, so the image lives as long as
    // the pattern can be drawn.
    auto pattern = Pattern::create(cell, AffineTransform {}, 2, 2, PatternTiling::ConstantSpacing, true,
        [image, cell](GraphicsContext& c) { c.drawImage(cell, *image); });
    // A pattern space without a base colour space takes no colour components, only this alpha.
    const double alpha[1] = { 1 };
    return Color::createWithPattern(ColorSpace::createPattern(nullptr), pattern, alpha);
}

// One run of each kind of attribute value the text engine archives.
Ref<MutableAttributedString> richString()
{
    auto style = MutableParagraphStyle::create();
    style->setAlignment(TextAlignmentRight);
    style->setLineSpacing(4);
    style->setTabStops({ adopt(new TextTab(TextTab::LeftTab, 10)), adopt(new TextTab(TextTab::DecimalTab, 80.5f)) });
    style->setTextLists({ adopt(new TextList("{decimal}.", TextList::PrependEnclosingMarker)) });
    auto shadow = Shadow::create({ 1.5, -2 }, 3, Color::createSRGB(0, 0, 1, 0.5));
    auto attachment
        = TextAttachment::create(FileWrapper::regularFileWithContents(checkerImage()->encode(ImageFileType::PNG)));
    // The ranges below are counted by hand in this text, so changing a word shifts every later
    // one. "pattern" is { 4, 7 }, "link" is { 33, 4 }, and U+FFFC at 38 is the character that
    // carries the attachment. The final emoji adds a surrogate pair to the archived text.
    auto s = MutableAttributedString::create(u"red pattern styled shadow stroke link \uFFFC plain \U0001F600");
    s->addAttribute(ForegroundColorAttributeName, Color::createSRGB(1, 0, 0, 1), { 0, 3 });
    // Covers "red", the space and "pattern", so the font overlaps two other attributes and the
    // archive has to hold dictionaries with several entries.
    s->addAttribute(FontAttributeName, Font::createWithName("DejaVuSans-Bold", 14), { 0, 11 });
    s->addAttribute(BackgroundColorAttributeName, patternColor(), { 4, 7 });
    s->addAttribute(ParagraphStyleAttributeName, style, { 12, 6 });
    s->addAttribute(ShadowAttributeName, shadow, { 19, 6 });
    s->addAttribute("KXStoredStrokeWidth", -3.5, { 26, 6 });
    s->addAttribute(StrokeWidthAttributeName, 3, { 26, 6 });
    s->addAttribute(LinkAttributeName, "https://example.org/", { 33, 4 });
    s->addAttribute(AttachmentAttributeName, attachment, { 38, 1 });
    return s;
}

// Returns the property list form, which tests can inspect and alter, unlike encoded bytes. A
// failure is recorded but does not stop the caller, which then gets a null value.
Value archive(const Object& object)
{
    Error error;
    Value archived = KeyedArchiver::archivedPropertyList(Value(&object), &error);
    EXPECT_FALSE(archived.isNull()) << error.description();
    return archived;
}

TEST(AttributedStringTest, ArchiveRoundTripKeepsEveryAttribute)
{
    auto original = richString();
    Value archived = archive(*original);
    // The archive names the platform's classes, never our registered names.
    std::vector<std::string> classNames;
    // In a keyed archive the class descriptions are entries of "$objects" that carry a
    // "$classname".
    for (const Value& object : archived["$objects"].asArray())
        if (object["$classname"].isString()) classNames.push_back(object["$classname"].asString());
    for (const char* name : { "NSMutableAttributedString", "NSFont", "NSColor", "NSMutableParagraphStyle", "NSShadow",
             "NSTextTab", "NSTextList", "NSTextAttachment" })
        EXPECT_NE(std::find(classNames.begin(), classNames.end(), name), classNames.end()) << name;
    // A "::" would mean that a qualified C++ name had been written.
    for (const std::string& name : classNames) EXPECT_EQ(name.find("::"), std::string::npos) << name;

    // Written as binary and read back: equal, and written again to the same bytes.
    Data bytes = KeyedArchiver::archivedData(Value(original));
    Error error;
    Value read = KeyedUnarchiver::unarchivedValue(bytes, textClasses, &error);
    auto* back = read.asObject<AttributedString>();
    ASSERT_TRUE(back) << error.description();
    EXPECT_EQ(back->characters(), original->characters());
    // Writing the read value again must give identical bytes, which also needs the archiver's
    // output order to be stable.
    EXPECT_EQ(KeyedArchiver::archivedData(read), bytes);
    // Values compare by their own equality; the pattern colour has a pattern of its own after
    // reading, so its equality is by the archived bytes above.
    auto plain = MutableAttributedString::createWithAttributedString(*original);
    plain->removeAttribute(BackgroundColorAttributeName, { 0, plain->length() });
    auto backPlain = MutableAttributedString::createWithAttributedString(*back);
    backPlain->removeAttribute(BackgroundColorAttributeName, { 0, backPlain->length() });
    EXPECT_TRUE(backPlain->isEqual(plain.get()));
    auto* attachment = back->attributeAtIndex(AttachmentAttributeName, 38).asObject<TextAttachment>();
    ASSERT_TRUE(attachment);
    // The size comes from the 2 by 2 PNG, so this shows the attachment's file contents survived.
    EXPECT_EQ(attachment->cellSize(), (Size { 2, 2 }));
    auto* background = back->attributeAtIndex(BackgroundColorAttributeName, 5).asObject<Color>();
    ASSERT_TRUE(background);
    EXPECT_TRUE(background->pattern());

    // The empty string, and a lone surrogate written as U+FFFD with the runs' lengths kept.
    for (auto s : { AttributedString::create(),
             AttributedString::create(std::u16string { u'a', char16_t(0xD834), u'b' }, bold) }) {
        Value again = KeyedUnarchiver::unarchivedValueFromPropertyList(archive(*s), textClasses, &error);
        auto* copy = again.asObject<AttributedString>();
        ASSERT_TRUE(copy) << error.description();
        EXPECT_EQ(copy->length(), s->length());
        // Compared as UTF-8, where the lone surrogate already appears as U+FFFD. The UTF-16 units
        // themselves differ after reading, since the original still has the surrogate.
        EXPECT_EQ(copy->string(), s->string());
        EXPECT_EQ(copy->numberOfRuns(), s->numberOfRuns());
    }
}

TEST(AttributedStringTest, BadArchivesFailWithoutCrashing)
{
    // "abcd" in two runs.
    auto s = MutableAttributedString::create(u"abcd", bold);
    // Gives two runs of 2 units with two dictionaries, the state each damaged version departs
    // from.
    s->setAttributes(red, { 2, 2 });
    Value good = archive(*s);
    // Finds the archived string by its "NSAttributeInfo" key rather than by position, then applies
    // the change to that object alone.
    auto withString = [&](const std::function<void(Dictionary&)>& change) {
        Value bad = good;
        for (Value& object : bad.mutableDictionary().at("$objects").mutableArray())
            if (object.isDictionary() && object.asDictionary().contains("NSAttributeInfo"))
                change(object.mutableDictionary());
        return bad;
    };
    // The bytes are LEB128 pairs of run length and dictionary index. For this text { 2, 0, 2, 1 }
    // would be correct: 2 units with dictionary 0, then 2 with dictionary 1.
    auto info = [&](std::vector<uint8_t> bytes) {
        return withString([bytes](Dictionary& d) { d.set("NSAttributeInfo", Data(bytes)); });
    };
    struct Case {
        const char* name;
        Value archive;
    };
    // The lengths must add up to the 4 units: 2 + 1 is too few and 2 + 3 too many. Index 2 is out
    // of range because only 0 and 1 exist. The overflowing length carries seven bits per byte,
    // more than 64 in total, and 0x81 announces a further byte that never comes.
    const Case cases[] = {
        { "runs shorter than the text", info({ 2, 0, 1, 1 }) },
        { "runs longer than the text", info({ 2, 0, 3, 1 }) },
        { "a run length that overflows",
            info({ 2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0 }) },
        { "an index out of range", info({ 2, 0, 2, 2 }) },
        { "LEB128 cut short", info({ 2, 0, 2, 0x81 }) },
        { "a run without its index", info({ 2, 0, 2 }) },
        { "no run information", withString([](Dictionary& d) { d.remove("NSAttributeInfo"); }) },
        { "text of another kind", withString([](Dictionary& d) { d.set("NSString", 5); }) },
        { "run information of another kind", withString([](Dictionary& d) { d.set("NSAttributeInfo", "x"); }) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        Value read = KeyedUnarchiver::unarchivedValueFromPropertyList(c.archive, textClasses, &error);
        EXPECT_TRUE(read.isNull());
        // The specific code shows that decoding itself rejected the data, not some unrelated step.
        EXPECT_EQ(error.code, KeyedArchiveDecodeError);
    }
    // The unchanged archive reads.
    Error error;
    // The control case: without it, the failures above could come from an archive that never read
    // at all.
    EXPECT_TRUE(
        KeyedUnarchiver::unarchivedValueFromPropertyList(good, textClasses, &error).asObject<AttributedString>())
        << error.description();
}

TEST(AttributedStringTest, FontTraitsConvertEachRunsFont)
{
    auto s = MutableAttributedString::create(u"sans serif none");
    s->addAttribute(FontAttributeName, Font::createWithName("DejaVuSans", 14), { 0, 4 });
    s->addAttribute(FontAttributeName, Font::createWithName("DejaVuSerif", 18), { 5, 5 });
    // Starts in the middle of "sans" and is clipped at the end, so that run splits into a regular
    // half and a bold half.
    s->applyFontTraits(FontManager::BoldTrait, { 2, 100 });
    auto fontAt = [&](size_t i) { return s->attributeAtIndex(FontAttributeName, i).asObject<Font>(); };
    EXPECT_EQ(fontAt(0)->fontName(), "DejaVuSans");
    EXPECT_EQ(fontAt(2)->fontName(), "DejaVuSans-Bold");
    EXPECT_EQ(fontAt(2)->size(), 14);
    // Each run is converted within its own family; the serif text does not take the sans face.
    EXPECT_EQ(fontAt(5)->fontName(), "DejaVuSerif-Bold");
    EXPECT_EQ(fontAt(11), nullptr); // text without a font gains none

    // A family without such a face keeps the font it has.
    s->applyFontTraits(FontManager::ExpandedTrait, { 0, 4 });
    EXPECT_EQ(fontAt(0)->fontName(), "DejaVuSans");
    EXPECT_EQ(fontAt(0)->size(), 14);
}

} // namespace
