// Styled text as stored property lists: what is written for each storable attribute, that a
// string read back writes the same bytes again (XML and binary), what reading keeps and drops,
// comparison in stored terms, links in keyed archives, and the search-and-replace.
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/graphics/KXShadow.h"
#include "deckcore/util/system/KXURL.h"
#include "deckcore/util/text/NSAttributedString+EXAttributedString.h"
#include "platform/foundation/FileWrapper.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextAttachment.h"
#include "platform/text/TextTableBlock.h"

#include <gtest/gtest.h>

namespace {

using plat::AttributedString;
using plat::Dictionary;
using plat::MutableAttributedString;
using plat::Ref;
using plat::Value;

// Equal and of the same kind (an integer 1 is not the real 1.0 here).
bool sameKind(const Value& a, const Value& b) { return a.kind() == b.kind(); }

Ref<plat::Color> red() { return plat::Color::createSRGB(1, 0, 0, 1); }

// "Hello " plain, then "styled" carrying `name` = `value`, then " text" plain.
Ref<AttributedString> withAttribute(const char* name, const Value& value)
{
    // "Hello " takes 6 characters, so { 6, 6 } covers exactly "styled" and the string has three
    // runs. Index 0 is then plain and index 7 lies inside the styled run.
    auto s = MutableAttributedString::createWithUTF8("Hello styled text");
    s->addAttribute(name, value, { 6, 6 });
    return AttributedString::createWithAttributedString(*s);
}

Ref<AttributedString> readBack(const Value& plist) { return attributedStringWithExtraDictionary(plist); }

plat::Data written(const Value& plist, bool binary)
{
    plat::Error error;
    plat::Data data
        = binary ? plat::PropertyList::writeBinary(plist, &error) : plat::PropertyList::writeXML(plist, &error);
    // A failed write is reported here but does not end the test, and the caller goes on with empty
    // data.
    EXPECT_FALSE(data.empty()) << error.description();
    return data;
}

// The string written, read from those bytes and written again: the bytes of the second writing,
// and those of a third (which must equal them).
struct RoundTrip {
    // Null when the first bytes could not be read back. Assert it before comparing the other two
    // members, which are then both empty and so equal.
    Ref<AttributedString> read;
    // `third` stays empty if the second bytes cannot be read. As `second` is not empty then,
    // comparing the two still shows the failure.
    plat::Data second, third;
};

RoundTrip roundTrip(const AttributedString& string, bool binary)
{
    RoundTrip r;
    // The first bytes are not handed back. A caller who wants to compare them writes the plist
    // again, as the next test does.
    plat::Data first = written(extraDictionaryWithAttributedString(&string), binary);
    r.read = readBack(plat::PropertyList::read(first));
    if (!r.read) return r;
    r.second = written(extraDictionaryWithAttributedString(r.read.get()), binary);
    Ref<AttributedString> again = readBack(plat::PropertyList::read(r.second));
    if (again) r.third = written(extraDictionaryWithAttributedString(again.get()), binary);
    return r;
}

TEST(AttributedStringCoding, EveryStorableAttributeWritesAndReadsBackTheSameBytes)
{
    // Declared before everything else in the test, so it is destroyed last and autoreleased
    // objects outlive the local references to them.
    plat::AutoreleasePool pool;
    auto style = plat::MutableParagraphStyle::create();
    style->setAlignment(plat::TextAlignmentCenter);
    style->setTabStops({ plat::make<plat::TextTab>(plat::TextTab::LeftTab, 10.5f) });
    struct Case {
        const char* name;
        Value value;
    };
    // The link is listed twice because it can be a URL object or a plain string, and each must
    // come back as what it was. A new storable attribute gets its coverage by a row here.
    const Case cases[] = {
        { plat::BackgroundColorAttributeName, Value(red()) },
        { plat::BaselineOffsetAttributeName, Value(2.5) },
        { plat::ExpansionAttributeName, Value(0.25) },
        { plat::FontAttributeName, Value(plat::Font::createWithName("DejaVuSans-Bold", 14)) },
        { plat::ForegroundColorAttributeName, Value(plat::Color::createSRGB(0.1, 0.2, 0.3, 0.5)) },
        { plat::KernAttributeName, Value(1.5) },
        { plat::LigatureAttributeName, Value(0) },
        { plat::ObliquenessAttributeName, Value(0.2) },
        { plat::ParagraphStyleAttributeName, Value(style->copyObject()) },
        { plat::ShadowAttributeName, Value(plat::make<KXShadow>(plat::Size { 2, -2 }, 3.0, red())) },
        { plat::StrikethroughColorAttributeName, Value(red()) },
        { plat::StrikethroughStyleAttributeName, Value(1) },
        { plat::StrokeColorAttributeName, Value(red()) },
        { plat::StrokeWidthAttributeName, Value(-3.0) },
        { plat::SuperscriptAttributeName, Value(1) },
        { plat::ToolTipAttributeName, Value("a tip") },
        { plat::UnderlineColorAttributeName, Value(red()) },
        { plat::UnderlineStyleAttributeName, Value(plat::UnderlineStyleDouble) },
        { plat::LinkAttributeName, Value(KXURL::URLWithString("https://example.org/a?b=c")) },
        { plat::LinkAttributeName, Value("https://example.org/plain") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<AttributedString> s = withAttribute(c.name, c.value);
        Value plist = extraDictionaryWithAttributedString(s.get());
        EXPECT_EQ(plist[EXClassNameKey], Value("NSAttributedString"));
        // One stored run each for the plain start, the styled word and the plain end. This is
        // asserted because the next line indexes the middle run.
        ASSERT_EQ(plist["attributedString"].asArray().size(), 3u);
        EXPECT_TRUE(plist["attributedString"][1]["attributes"].asDictionary().contains(c.name));
        // Both formats are tried because each has its own way of writing numbers and strings, and
        // a value could keep its type in one and lose it in the other.
        for (bool binary : { false, true }) {
            SCOPED_TRACE(binary ? "binary" : "XML");
            RoundTrip r = roundTrip(*s, binary);
            ASSERT_TRUE(r.read);
            EXPECT_EQ(r.read->characters(), s->characters());
            EXPECT_TRUE(isExtraEqualToAttributedString(*s, r.read.get()));
            // The value comes back as what it was: an object of its class or the same number.
            Value back = r.read->attributeAtIndex(c.name, 7);
            // Objects are checked for their class alone here. Their contents are covered by the
            // stored comparison above and the byte comparison below, while other values are
            // compared directly.
            if (const plat::Object* o = c.value.asObject()) {
                ASSERT_TRUE(back.asObject());
                EXPECT_TRUE(back.asObject()->isKindOf(o->isa())) << back.asObject()->className();
            } else {
                EXPECT_EQ(back, c.value);
            }
            // The attribute must not spread to the plain run before it.
            EXPECT_TRUE(r.read->attributeAtIndex(c.name, 0).isNull());
            EXPECT_EQ(r.second, r.third);
            // `plist` is the first writing, so together with the line above all three writings are
            // equal. If reading turned, say, a real 1.0 into an integer 1, the bytes would differ
            // here.
            EXPECT_EQ(r.second, written(plist, binary)) << "the first writing already in the stored types";
        }
    }
}

// Covers the two ends of what the form can hold: a string with no runs at all, and an attribute
// that has no stored form and has to be dropped without its run.
TEST(AttributedStringCoding, EmptyStringsAndAttachmentsKeepOnlyWhatTheFormHolds)
{
    plat::AutoreleasePool pool;
    // The empty string: no runs; a dictionary without runs, or no dictionary, reads as empty.
    Ref<AttributedString> empty = AttributedString::create();
    Value plist = extraDictionaryWithAttributedString(empty.get());
    // The key is present with an empty array, rather than left out.
    EXPECT_TRUE(plist["attributedString"].isArray());
    EXPECT_TRUE(plist["attributedString"].asArray().empty());
    for (bool binary : { false, true }) {
        RoundTrip r = roundTrip(*empty, binary);
        ASSERT_TRUE(r.read);
        EXPECT_EQ(r.read->length(), 0u);
        EXPECT_EQ(r.second, r.third);
    }
    // None of these holds any runs: a dictionary with just the class name, a null and a number.
    // Each has to give an empty string and not a null reference, so callers need no null check for
    // them.
    for (const Value& stored : { Value::dict({ { EXClassNameKey, "NSAttributedString" } }), Value(), Value(3) }) {
        Ref<AttributedString> read = readBack(stored);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->length(), 0u);
    }

    // An attachment: its character is written, the attachment is not.
    auto picture = plat::TextAttachment::create(plat::FileWrapper::regularFileWithContents(plat::Data("x")));
    // "see " is four characters long, which puts the attachment character at index 4, the index
    // sampled below.
    auto s = MutableAttributedString::createWithUTF8("see ");
    Dictionary attached;
    attached.set(plat::AttachmentAttributeName, Value(picture));
    // The font shares the run with the attachment. Finding it again shows that one attribute was
    // dropped, not the attributes of the whole run.
    attached.set(plat::FontAttributeName, Value(plat::Font::createWithName("DejaVuSans", 12)));
    s->appendAttributedString(*AttributedString::create(std::u16string(1, plat::AttachmentCharacter), attached));
    for (bool binary : { false, true }) {
        RoundTrip r = roundTrip(*s, binary);
        ASSERT_TRUE(r.read);
        // The attachment character itself survives as ordinary text, so the length and all
        // character positions stay the same.
        EXPECT_EQ(r.read->characters(), s->characters());
        EXPECT_TRUE(r.read->attributeAtIndex(plat::AttachmentAttributeName, 4).isNull());
        EXPECT_TRUE(r.read->attributeAtIndex(plat::FontAttributeName, 4).asObject());
        EXPECT_EQ(r.second, r.third);
    }
}

TEST(AttributedStringCoding, OnlyStorableAttributesSplitStoredRunsAndCompare)
{
    plat::AutoreleasePool pool;
    Value font(plat::Font::createWithName("DejaVuSans", 12));
    // One run with one storable attribute, which the variants below copy and then alter.
    auto base = MutableAttributedString::createWithUTF8("abcdef", Dictionary { { plat::FontAttributeName, font } });

    // Runs that differ only in an attribute outside the list are two stored runs (the form keeps
    // the platform's run boundaries) and one run once read.
    auto split = MutableAttributedString::createWithAttributedString(*base);
    // The two halves get different marker values, 1 and 2. With equal values they would form a
    // single run and the test would show nothing.
    split->addAttribute("KXOwnMarker", Value(1), { 0, 3 });
    split->addAttribute("KXOwnMarker", Value(2), { 3, 3 });
    Value plist = extraDictionaryWithAttributedString(split.get());
    ASSERT_EQ(plist["attributedString"].asArray().size(), 2u);
    // The marker is left out of the stored attributes even though it was what split the runs.
    EXPECT_FALSE(plist["attributedString"][0]["attributes"].asDictionary().contains("KXOwnMarker"));
    Ref<AttributedString> read = readBack(plist);
    // With the markers gone both runs have equal attributes and join. The next writing has one run
    // where the first had two, so for such strings the first and second writings differ.
    EXPECT_EQ(read->numberOfRuns(), 1u);
    EXPECT_EQ(extraDictionaryWithAttributedString(read.get())["attributedString"].asArray().size(), 1u);

    // Such an attribute over part of a string makes it unequal in stored terms; over all of it,
    // equal. Same characters and attributes built up another way: equal.
    auto part = MutableAttributedString::createWithAttributedString(*base);
    // The marker on characters 2 and 3 cuts the string into "ab", "cd" and "ef". That makes three
    // stored runs against one in `base`, although their stored attributes are alike.
    part->addAttribute("KXOwnMarker", Value(1), { 2, 2 });
    auto whole = MutableAttributedString::createWithAttributedString(*base);
    // Over the whole length the marker adds no boundary, so once it is dropped the stored form is
    // the same as that of `base`.
    whole->addAttribute("KXOwnMarker", Value(1), { 0, 6 });
    auto builtUp = MutableAttributedString::createWithUTF8("abc", Dictionary { { plat::FontAttributeName, font } });
    // The appended run has the same font value as the first, so the two join and the string is
    // stored as one run, like `base`.
    builtUp->appendAttributedString(
        *AttributedString::createWithUTF8("def", Dictionary { { plat::FontAttributeName, font } }));
    EXPECT_FALSE(isExtraEqualToAttributedString(*base, part.get()));
    EXPECT_TRUE(isExtraEqualToAttributedString(*base, whole.get()));
    EXPECT_TRUE(isExtraEqualToAttributedString(*base, builtUp.get()));
    EXPECT_FALSE(isExtraEqualToAttributedString(*base, AttributedString::createWithUTF8("abcdeF").get()));
    // A null string is accepted as an argument and is unequal.
    EXPECT_FALSE(isExtraEqualToAttributedString(*base, nullptr));
}

TEST(AttributedStringCoding, ReadingKeepsEachValueOnlyInItsAttributesKind)
{
    plat::AutoreleasePool pool;
    // Stored forms made by the library itself. They are valid in their own right, so when one is
    // dropped below it is because it sits under the wrong attribute.
    Value goodFont = extraDictionaryRepresentation(plat::Font::createWithName("DejaVuSans", 12).get());
    Value goodColor = extraDictionaryRepresentation(red().get());
    Value stack = Value::dict({ { EXClassNameKey, "KXStack" } });
    struct Case {
        const char* what;
        Dictionary stored;
        Dictionary expected; // the names kept, with values compared where given
    };
    // In the numbers case stroke width and kern are read as reals, ligature and underline style as
    // integers: 3 becomes 3.0, true becomes 1.0, 1.0 becomes 1 and 2.7 is cut to 2. A stroke width
    // that is not a number is dropped, like a string. Names outside the list skip these type
    // checks, but a value naming a class that cannot be rebuilt is dropped there too.
    const Case cases[] = {
        { "an unrebuildable value drops alone",
            { { plat::FontAttributeName, goodFont },
                { plat::ForegroundColorAttributeName, Value::dict({ { EXClassNameKey, "KXNoSuchClass" } }) } },
            { { plat::FontAttributeName, Value() } } },
        { "numbers take their attribute's type",
            { { plat::StrokeWidthAttributeName, Value(3) }, { plat::KernAttributeName, Value(true) },
                { plat::LigatureAttributeName, Value(1.0) }, { plat::UnderlineStyleAttributeName, Value(2.7) } },
            { { plat::StrokeWidthAttributeName, Value(3.0) }, { plat::KernAttributeName, Value(1.0) },
                { plat::LigatureAttributeName, Value(1) }, { plat::UnderlineStyleAttributeName, Value(2) } } },
        { "values of the wrong kind drop",
            { { plat::FontAttributeName, Value(12) }, { plat::ForegroundColorAttributeName, Value("red") },
                { plat::ShadowAttributeName, stack }, { plat::BackgroundColorAttributeName, goodFont },
                { plat::LinkAttributeName, goodColor }, { plat::ToolTipAttributeName, Value(5) },
                { plat::KernAttributeName, Value("wide") }, { plat::StrokeWidthAttributeName, Value(std::nan("")) },
                { plat::ParagraphStyleAttributeName, Value(plat::Array { Value(1) }) },
                { plat::UnderlineStyleAttributeName, Value(1) } },
            { { plat::UnderlineStyleAttributeName, Value(1) } } },
        { "names outside the list are kept as read",
            { { "KXOwnNumber", Value(7) }, { "KXOwnColor", goodColor },
                { "KXOwnBroken", Value::dict({ { EXClassNameKey, "KXNoSuchClass" } }) } },
            { { "KXOwnNumber", Value(7) }, { "KXOwnColor", Value() } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dictionary read = quorAttributesFromDictionaryRepresentation(Value(c.stored));
        // Gathering the names of both dictionaries makes the comparison work in both directions:
        // it fails for a name that was lost and for one that should have been dropped.
        std::vector<std::string> names, expectedNames;
        for (const auto& [name, value] : read) names.push_back(name);
        for (const auto& [name, value] : c.expected) {
            expectedNames.push_back(name);
            // A null in `expected` asks only that the name was kept.
            if (!value.isNull()) {
                // The kind is compared as well as the value, so that an integer 3 left unconverted
                // does not pass for the real 3.0.
                EXPECT_TRUE(sameKind(read[name], value) && read[name] == value) << name;
            }
        }
        EXPECT_EQ(names, expectedNames);
    }
    // The first case checked the font by name only. This shows that the value is a rebuilt font
    // object and not the stored dictionary passed through.
    Dictionary read
        = quorAttributesFromDictionaryRepresentation(Value(Dictionary { { plat::FontAttributeName, goodFont } }));
    EXPECT_TRUE(plat::objectCast<plat::Font>(read[plat::FontAttributeName].asObject()));
}

TEST(AttributedStringCoding, RunsThatCannotBeUsedKeepWhatTheyCan)
{
    plat::AutoreleasePool pool;
    Value goodFont = extraDictionaryRepresentation(plat::Font::createWithName("DejaVuSans", 12).get());
    // Five entries, of which three hold characters. A bad entry costs as little as possible: one
    // without a string is skipped, one with unusable attributes keeps its text, and the entries
    // after it are still read.
    Value plist = Value::dict({ { EXClassNameKey, "NSAttributedString" },
        { "attributedString",
            Value::array({
                Value::dict(
                    { { "string", "ab" }, { "attributes", Value::dict({ { plat::FontAttributeName, goodFont } }) } }),
                Value(5), // no run at all: left out
                Value::dict({ { "attributes", Value::dict({}) } }), // no characters: left out
                Value::dict({ { "string", "cd" }, { "attributes", Value("not a dictionary") } }), // characters kept
                Value::dict({ { "string", "e\xff" } }), // no attributes; invalid UTF-8 as U+FFFD
            }) } });
    Ref<AttributedString> read = readBack(plist);
    ASSERT_TRUE(read);
    // "ab", "cd" and "e" plus the replacement character, in their stored order, make six
    // characters.
    EXPECT_EQ(read->characters(), u"abcde\uFFFD");
    // Index 1 is the "b" of the run with the font, and index 2 is the "c" whose attributes could
    // not be used. The font must not carry over into it.
    EXPECT_TRUE(read->attributeAtIndex(plat::FontAttributeName, 1).asObject());
    EXPECT_TRUE(read->attributesAtIndex(2).empty());
    // Read through the coding frame by its stored class, and stored under that class whatever
    // the string's own.
    Ref<plat::Object> made = objectWithExtraDictionary(plat::Object::classObject(), plist);
    // The call asks for the root object class, so the type made here is decided by the class name
    // in the dictionary. It is the plain string class and not the mutable one.
    ASSERT_TRUE(plat::objectCast<AttributedString>(made.get()));
    EXPECT_FALSE(plat::objectCast<MutableAttributedString>(made.get()));
    EXPECT_TRUE(isExtraEqualToAttributedString(*read, plat::objectCast<AttributedString>(made.get())));
    // A mutable copy is stored exactly like the immutable string, class name included.
    EXPECT_EQ(extraDictionaryRepresentation(MutableAttributedString::createWithAttributedString(*read).get()),
        extraDictionaryWithAttributedString(read.get()));
}

TEST(AttributedStringCoding, LinksAndTheTextsClassesTravelInKeyedArchives)
{
    plat::AutoreleasePool pool;
    // The archive records a `KXURL` under the name NSURL, so that is the name to allow, yet the
    // object that comes back is a `KXURL`.
    std::vector<std::string> allowed = { "NSURL" };
    plat::Error error;
    plat::Data data = plat::KeyedArchiver::archivedData(Value(KXURL::URLWithString("file:///tmp/a%20b")), &error);
    ASSERT_FALSE(data.empty()) << error.description();
    Value back = plat::KeyedUnarchiver::unarchivedValue(data, allowed, &error);
    auto* url = plat::objectCast<KXURL>(back.asObject());
    ASSERT_TRUE(url) << error.description();
    // The %20 must stay escaped: decoding it to a space on the way would give a different URL
    // string.
    EXPECT_EQ(url->absoluteString(), "file:///tmp/a%20b");

    // A URL without its text is no URL.
    Value archive = plat::KeyedArchiver::archivedPropertyList(Value(KXURL::URLWithString("x")), &error);
    // A keyed archive keeps its objects in one flat array under $objects, where they refer to each
    // other by position. The edit below changes entries in place and keeps their order and number.
    Value objects = archive["$objects"];
    plat::Array edited;
    // The key is removed from whichever dictionary holds it, so the test need not know where the
    // URL sits in the array.
    for (const Value& o : objects.asArray()) {
        Value copy = o;
        if (copy.isDictionary()) copy.mutableDictionary().remove("NS.relative");
        edited.push_back(copy);
    }
    // The edits were made on copies, so they count only once the new array is put back into the
    // archive.
    archive.mutableDictionary().set("$objects", Value(std::move(edited)));
    // The class is allowed and its entry is still there, so the null result comes from the missing
    // text alone.
    EXPECT_TRUE(plat::KeyedUnarchiver::unarchivedValueFromPropertyList(archive, allowed, &error).isNull());
}

TEST(AttributedStringCoding, ReplacingSearchesOnAfterEachReplacement)
{
    plat::AutoreleasePool pool;
    struct Case {
        const char* text;
        const char* search;
        const char* replacement;
        std::u16string expected;
    };
    // The search goes on behind the inserted text. In "banana" each "a" is doubled once, giving
    // "baanaanaa", where searching the new text again would never end. "abab" becomes "baab" and
    // then "baba"; starting over from the front would find another "ab" at index 1 and change it
    // too.
    const Case cases[] = {
        { "banana", "a", "aa", u"baanaanaa" }, // the replacement holds the search string
        { "aaa", "a", "", u"" },
        { "abab", "ab", "ba", u"baba" },
        { "abc", "", "x", u"abc" }, // an empty search string changes nothing
        { "abc", "zz", "x", u"abc" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto s = MutableAttributedString::createWithUTF8(c.text);
        // This loop goes through the UTF-8 overload, and the check after it through the UTF-16
        // one.
        replaceOccurencesOfString(*s, std::string_view(c.search), std::string_view(c.replacement));
        EXPECT_EQ(s->characters(), c.expected);
    }
    // Replaced characters take the attributes a plain replacement gives them.
    auto s = MutableAttributedString::createWithUTF8("xay");
    // Only the "a" has a kern, so the neighbours show whether the attribute spreads.
    s->addAttribute(plat::KernAttributeName, Value(2.0), { 1, 1 });
    replaceOccurencesOfString(*s, std::u16string_view(u"a"), std::u16string_view(u"bb"));
    EXPECT_EQ(s->characters(), u"xbby");
    plat::Range run;
    EXPECT_EQ(s->attributeAtIndex(plat::KernAttributeName, 1, &run), Value(2.0));
    // The replacement is longer than what it replaces, and its run grows with it: { 1, 1 } becomes
    // { 1, 2 }, covering both new characters and neither "x" nor "y".
    EXPECT_EQ(run, (plat::Range { 1, 2 }));
}

TEST(AttributedStringCoding, AnImageBecomesOneAttachmentCharacterHoldingItsTIFF)
{
    plat::AutoreleasePool pool;
    // A small drawn image serves as the source, so the test needs no picture file.
    auto context = plat::BitmapContext::create(nullptr, 3, 2, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    context->setFillColorWithColor(red().get());
    context->fillRect(plat::Rect(0, 0, 3, 2));
    Ref<plat::Image> image = context->createImage();
    Ref<AttributedString> s = extraAttributedStringWithImage(image.get());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->characters(), std::u16string(1, plat::AttachmentCharacter));
    auto* attachment
        = plat::objectCast<plat::TextAttachment>(s->attributeAtIndex(plat::AttachmentAttributeName, 0).asObject());
    ASSERT_TRUE(attachment);
    // Asserted before use, since the name and the contents below are both read through the
    // wrapper.
    ASSERT_TRUE(attachment->fileWrapper());
    EXPECT_EQ(attachment->fileWrapper()->preferredFilename(), "image.tiff");
    plat::Data tiff = attachment->fileWrapper()->regularFileContents();
    // Keeps the four-byte reads below inside the data.
    ASSERT_GE(tiff.size(), 4u);
    // A TIFF begins with II or MM for its byte order, followed by the number 42 in that order, so
    // either header is accepted. The length 4 is given because the literals contain a zero byte:
    // without it the views would end there, at "II*" and "MM".
    EXPECT_TRUE(std::string_view(reinterpret_cast<const char*>(tiff.bytes()), 4) == std::string_view("II*\0", 4)
        || std::string_view(reinterpret_cast<const char*>(tiff.bytes()), 4) == std::string_view("MM\0*", 4));
    // No image gives a null reference, not an empty string or one with an empty attachment.
    EXPECT_FALSE(extraAttributedStringWithImage(nullptr));
}

} // namespace
