#include "platform/text/AttributedString.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/text/ParagraphStyle.h"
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
    std::vector<Dictionary> attributes;

    static Model of(const AttributedString& s)
    {
        Model m { s.characters(), {} };
        for (size_t i = 0; i < s.length(); ++i) m.attributes.push_back(s.attributesAtIndex(i));
        return m;
    }
    void replace(Range r, std::u16string_view chars, const Dictionary* given)
    {
        r.location = std::min<uint64_t>(r.location, text.size());
        r.length = std::min<uint64_t>(r.length, text.size() - r.location);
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
        for (uint64_t i = r.location; i < std::min<uint64_t>(r.end(), text.size()); ++i) f(attributes[i]);
    }
};

// The string agrees with the model unit by unit, its runs are the longest ones, and each
// effective range is the stretch of equal dictionaries around the index.
void expectMatches(const AttributedString& s, const Model& m)
{
    ASSERT_EQ(s.characters(), m.text);
    size_t runs = 0;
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
    EXPECT_EQ(s.numberOfRuns(), runs);
}

const Dictionary bold { { "NSKern", 2 } };
const Dictionary red { { "NSColor", "red" } };
const Dictionary boldRed { { "NSColor", "red" }, { "NSKern", 2 } };

// "Hello world": "Hello" bold, " " plain, "world" red.
Ref<MutableAttributedString> fixture()
{
    auto s = MutableAttributedString::create(u"Hello world");
    s->setAttributes(bold, { 0, 5 });
    s->setAttributes(red, { 6, 5 });
    return s;
}

TEST(AttributedStringTest, EditsAgreeWithPerCharacterModel)
{
    struct Case {
        const char* name;
        std::function<void(MutableAttributedString&, Model&)> edit;
    };
    const Case cases[] = {
        { "plain replacement takes the first replaced character's attributes",
            [](auto& s, auto& m) {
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
                s.setAttributes(bold, { 6, 5 });
                m.change({ 6, 5 }, [](Dictionary& d) { d = bold; });
                s.deleteCharactersInRange({ 5, 1 });
                m.replace({ 5, 1 }, u"", nullptr);
            } },
        { "attributed replacement keeps its own runs",
            [](auto& s, auto& m) {
                auto r = MutableAttributedString::create(u"12", red);
                r->addAttribute("NSKern", 2, { 1, 1 });
                s.replaceCharactersInRange({ 3, 4 }, *r);
                m.replace({ 3, 4 }, u"1", &red);
                m.replace({ 4, 0 }, u"2", &boldRed);
            } },
        { "add and remove over parts of runs",
            [](auto& s, auto& m) {
                s.addAttribute("NSColor", "red", { 2, 5 });
                m.change({ 2, 5 }, [](Dictionary& d) { d.set("NSColor", "red"); });
                s.removeAttribute("NSKern", { 0, 3 });
                m.change({ 0, 3 }, [](Dictionary& d) { d.remove("NSKern"); });
            } },
        { "setting a run's own attributes over its neighbour merges them",
            [](auto& s, auto& m) {
                s.setAttributes(red, { 5, 1 });
                m.change({ 5, 1 }, [](Dictionary& d) { d = red; });
            } },
        { "an empty range at the end touches nothing",
            [](auto& s, auto& m) {
                s.addAttribute("NSKern", 9, { 11, 0 });
                s.addAttribute("NSKern", 9, { 40, 5 });
                (void)m;
            } },
        { "replacing with itself",
            [](auto& s, auto& m) {
                s.replaceCharactersInRange({ 0, 0 }, s);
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
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const Dictionary palette[] = { {}, bold, red, boldRed };
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        size_t len = s->length();
        Range r { next(uint32_t(len + 3)), next(6) };
        switch (next(4)) {
        case 0: {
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
        if (HasFatalFailure()) return;
    }
}

TEST(AttributedStringTest, EffectiveRangesWithinLimitsAndPerAttribute)
{
    auto s = fixture();
    s->addAttribute("NSLink", "x", { 0, 11 });
    Range range;
    Range limit { 2, 2 };
    s->attributesAtIndex(3, &range, &limit);
    EXPECT_EQ(range, (Range { 2, 2 }));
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
    EXPECT_EQ(range, (Range { 5, 6 }));
    EXPECT_TRUE(s->attributeAtIndex("NSKern", 99, &range).isNull());
    EXPECT_EQ(range, (Range { 11, 0 }));

    std::vector<Range> runs;
    s->forEachRun({ 3, 100 }, [&](Range r, const Dictionary&) { runs.push_back(r); });
    EXPECT_EQ(runs, (std::vector<Range> { { 3, 2 }, { 5, 1 }, { 6, 5 } }));

    auto sub = s->attributedSubstringFromRange({ 4, 3 });
    EXPECT_EQ(sub->string(), "o w");
    EXPECT_EQ(sub->numberOfRuns(), 3u);
    EXPECT_EQ(sub->attributesAtIndex(2), s->attributesAtIndex(6));
}

TEST(AttributedStringTest, Unicode)
{
    // Invalid bytes become U+FFFD, one unit each, by the readers' shared rule.
    auto s = AttributedString::createWithUTF8("a\x80z\xE2\x82!");
    EXPECT_EQ(s->characters(), u"a\uFFFDz\uFFFD!");
    // Pairs stay pairs; lone surrogates stay units and leave as U+FFFD.
    auto pair = AttributedString::createWithUTF8("\xF0\x9F\x98\x80x");
    EXPECT_EQ(pair->length(), 3u);
    EXPECT_EQ(pair->string(), "\xF0\x9F\x98\x80x");
    auto lone = AttributedString::create(std::u16string { u'a', char16_t(0xD800), u'b', char16_t(0xDC00) });
    EXPECT_EQ(lone->length(), 4u);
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
    b->removeAttribute("KXStoredStrokeWidth", { 0, 11 });
    EXPECT_TRUE(a->isEqual(b.get()));

    uint64_t count = a->changeCount();
    a->addAttribute("NSKern", 1, { 0, 1 });
    a->replaceCharactersInRange(Range { 0, 0 }, std::u16string_view(u"x"));
    EXPECT_EQ(a->changeCount(), count + 2);

    Ref<Object> copy = a->copyObject();
    EXPECT_EQ(copy->isa().name(), "NSAttributedString");
    EXPECT_TRUE(copy->isEqual(a.get()));
    Ref<Object> mutableCopy = a->mutableCopyObject();
    ASSERT_TRUE(objectCast<MutableAttributedString>(mutableCopy.get()));
    static_cast<MutableAttributedString*>(mutableCopy.get())->deleteCharactersInRange({ 0, 1 });
    EXPECT_EQ(a->string(), "xHello world");
}

TEST(AttributedStringTest, AlignmentCopiesEachRunsStyle)
{
    auto style = MutableParagraphStyle::create();
    style->setHeadIndent(10);
    auto s = MutableAttributedString::create(u"one two", { { ParagraphStyleAttributeName, style } });
    s->setAttributes({}, { 4, 3 });
    s->setAlignment(TextAlignmentCenter, { 0, 7 });
    auto* first = s->attributeAtIndex(ParagraphStyleAttributeName, 0).asObject<ParagraphStyle>();
    auto* second = s->attributeAtIndex(ParagraphStyleAttributeName, 5).asObject<ParagraphStyle>();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, style.get());
    EXPECT_EQ(style->alignment(), TextAlignmentLeft);
    EXPECT_EQ(first->alignment(), TextAlignmentCenter);
    EXPECT_EQ(first->headIndent(), 10);
    EXPECT_EQ(second->alignment(), TextAlignmentCenter);
    EXPECT_EQ(second->headIndent(), 0);
}

} // namespace
