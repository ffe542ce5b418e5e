/*
 * Tests paragraph styles and the small values used with them: defaults, equality, copying, keyed
 * archives and the effect on drawing. The archive tests write a value with KeyedArchiver, read it
 * back through one shared list of allowed class names and compare with isEqual, so they rest on
 * the equality that another test checks property by property. The damage test edits an archive in
 * its property list form and expects the reader to refuse it. No test changes the shared default
 * style, so their order does not matter.
 */
#include "platform/text/ParagraphStyle.h"

#include "platform/foundation/FileWrapper.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Shadow.h"
#include "platform/text/TextAttachment.h"
#include "platform/text/TextList.h"
#include "platform/text/TextTab.h"
#include "platform/text/TextTableBlock.h"

#include <array>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace plat;

namespace {

// Class names the reader may create, spelled as the archives spell them. A type added to the round
// trips below needs its name here, or a test must extend a copy of the list as the damage test
// does.
const KeyedUnarchiver::ClassNames valueClasses { "NSParagraphStyle", "NSTextTab", "NSTextList", "NSShadow", "NSColor" };

// Writes the object to bytes and reads a new one from them. Failures are only recorded with
// EXPECT, since ASSERT cannot be used in a function that returns a value; callers that go on to
// use the result should check it first. The returned Ref keeps the object alive after the local
// Value is gone.
Ref<Object> roundTrip(const Object& object)
{
    Error error;
    Data bytes = KeyedArchiver::archivedData(Value(&object), &error);
    EXPECT_FALSE(bytes.empty()) << error.description();
    Value read = KeyedUnarchiver::unarchivedValue(bytes, valueClasses, &error);
    EXPECT_TRUE(read.isObject()) << error.description();
    return Ref<Object>(read.asObject());
}

TEST(ParagraphStyleTest, Defaults)
{
    ParagraphStyle* style = ParagraphStyle::defaultParagraphStyle();
    // Compares pointers: the default style is one shared object, not a new equal one on each call.
    EXPECT_EQ(style, ParagraphStyle::defaultParagraphStyle());
    EXPECT_EQ(style->alignment(), TextAlignmentLeft);
    EXPECT_EQ(style->baseWritingDirection(), WritingDirectionNatural);
    EXPECT_EQ(style->lineBreakMode(), LineBreakByWordWrapping);
    EXPECT_FLOAT_EQ(style->tighteningFactorForTruncation(), 0.05f);
    EXPECT_EQ(style->lineSpacing(), 0);
    ASSERT_EQ(style->tabStops().size(), 12u);
    // Stops lie at multiples of 28: index 0 gives 28 and index 11 gives 336. These are whole
    // numbers that a float holds exactly, so a plain comparison will do.
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(style->tabStops()[i]->tabStopType(), TextTab::LeftTab);
        EXPECT_EQ(style->tabStops()[i]->location(), 28.0f * float(i + 1));
    }
    // A new style, mutable or not, starts as the default.
    EXPECT_TRUE(MutableParagraphStyle::create()->isEqual(style));
    EXPECT_TRUE(ParagraphStyle::create()->isEqual(style));
}

TEST(ParagraphStyleTest, EqualityComparesEveryProperty)
{
    using Change = std::function<void(MutableParagraphStyle&)>;
    // One row for each property, each with a value other than the default. The line spacing of
    // 0.0001 catches a comparison with a tolerance that wide. Tab stops and lists are made anew on
    // every call, so two styles match only if these compare by value; the text block is made once
    // and captured, so both styles hold the same block.
    const std::pair<const char*, Change> changes[] = {
        { "alignment", [](auto& s) { s.setAlignment(TextAlignmentJustified); } },
        { "direction", [](auto& s) { s.setBaseWritingDirection(WritingDirectionRightToLeft); } },
        { "tab interval", [](auto& s) { s.setDefaultTabInterval(36); } },
        { "first line indent", [](auto& s) { s.setFirstLineHeadIndent(20); } },
        { "head indent", [](auto& s) { s.setHeadIndent(10); } },
        { "tail indent", [](auto& s) { s.setTailIndent(-5); } },
        { "header level", [](auto& s) { s.setHeaderLevel(2); } },
        { "hyphenation", [](auto& s) { s.setHyphenationFactor(0.5f); } },
        { "line break", [](auto& s) { s.setLineBreakMode(LineBreakByTruncatingMiddle); } },
        { "line height multiple", [](auto& s) { s.setLineHeightMultiple(1.5); } },
        { "line spacing", [](auto& s) { s.setLineSpacing(0.0001); } },
        { "minimum height", [](auto& s) { s.setMinimumLineHeight(3); } },
        { "maximum height", [](auto& s) { s.setMaximumLineHeight(30); } },
        { "paragraph spacing", [](auto& s) { s.setParagraphSpacing(6); } },
        { "spacing before", [](auto& s) { s.setParagraphSpacingBefore(6); } },
        { "tightening", [](auto& s) { s.setTighteningFactorForTruncation(0.1f); } },
        { "tab stops", [](auto& s) { s.addTabStop(adopt(new TextTab(TextTab::RightTab, 400))); } },
        { "text lists", [](auto& s) { s.setTextLists({ adopt(new TextList("{disc}", 0)) }); } },
        { "text blocks", [block = make<TextTableBlock>()](auto& s) { s.setTextBlocks({ block }); } },
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        auto a = MutableParagraphStyle::create();
        auto b = MutableParagraphStyle::create();
        // Only b is changed at first, so a property that isEqual overlooks fails here. Giving a
        // the same change must then make the two equal again.
        change(*b);
        EXPECT_FALSE(a->isEqual(b.get()));
        change(*a);
        EXPECT_TRUE(a->isEqual(b.get()));
        // Equal styles must hash alike. A hash that leaves a property out still passes, as unequal
        // styles may share a hash.
        EXPECT_EQ(a->hash(), b->hash());
    }
}

TEST(ParagraphStyleTest, Copies)
{
    auto mutableStyle = MutableParagraphStyle::create();
    mutableStyle->setHeadIndent(12);
    // Copying a mutable style gives an immutable one, which is why the class name is checked as
    // well as equality.
    Ref<Object> copy = mutableStyle->copyObject();
    EXPECT_EQ(copy->isa().name(), "NSParagraphStyle");
    EXPECT_TRUE(copy->isEqual(mutableStyle.get()));
    mutableStyle->setHeadIndent(4); // the copy is its own
    EXPECT_EQ(static_cast<ParagraphStyle*>(copy.get())->headIndent(), 12);
    // An immutable style is its own copy.
    EXPECT_EQ(copy->copyObject().get(), copy.get());
    Ref<Object> mutableCopy = copy->mutableCopyObject();
    EXPECT_TRUE(objectCast<MutableParagraphStyle>(mutableCopy.get()));
    EXPECT_TRUE(mutableCopy->isEqual(copy.get()));
}

TEST(ParagraphStyleTest, ArchiveKeepsEveryProperty)
{
    auto style = MutableParagraphStyle::create();
    style->setAlignment(TextAlignmentRight);
    style->setLineSpacing(4);
    style->setHeadIndent(10);
    style->setFirstLineHeadIndent(20);
    style->setTailIndent(-3.25);
    style->setHyphenationFactor(0.25f);
    // Zero is a real value here, unlike the default 0.05: a reader that took 0 for a missing entry
    // would bring the default back and fail the comparison.
    style->setTighteningFactorForTruncation(0);
    style->setLineBreakMode(LineBreakByTruncatingTail);
    style->setTabStops({ adopt(new TextTab(TextTab::LeftTab, 10)), adopt(new TextTab(TextTab::CenterTab, 50.5f)) });
    style->setTextLists({ adopt(new TextList("{decimal}.", TextList::PrependEnclosingMarker)) });
    // The archive records the class of the object written, so the immutable copy and the mutable
    // original are both sent through.
    auto immutable = staticCast<ParagraphStyle>(style->copyObject());
    Ref<Object> back = roundTrip(*immutable);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->isa().name(), "NSParagraphStyle");
    EXPECT_TRUE(back->isEqual(immutable.get()));
    // A mutable style reads back mutable.
    Ref<Object> mutableBack = roundTrip(*style);
    EXPECT_TRUE(objectCast<MutableParagraphStyle>(mutableBack.get()));
    EXPECT_TRUE(roundTrip(*ParagraphStyle::defaultParagraphStyle())->isEqual(ParagraphStyle::defaultParagraphStyle()));
}

TEST(TextValuesArchiveTest, ShadowsTabsListsAndColoursRoundTrip)
{
    const Ref<Object> values[] = {
        Shadow::create({ 2, -3.5 }, 4, Color::createSRGB(0.25, 0.5, 1, 0.75)),
        make<Shadow>(Size { 1, 1 }, 0, nullptr),
        adopt(new TextTab(TextTab::DecimalTab, 72.25f)),
        adopt(new TextList("{box}", 0)),
        Color::createSRGB(1, 0.5, 0, 0.25),
    };
    for (const Ref<Object>& value : values) {
        SCOPED_TRACE(value->description());
        // The same archive as a property list rather than bytes, so that its entries can be looked
        // at.
        Value archived = KeyedArchiver::archivedPropertyList(Value(value));
        for (const Value& object : archived["$objects"].asArray()) {
            if (object["$classname"].isString()) {
                // Searching backwards from position 0 can match only at the start, so 0 means the
                // name begins with "NS". Entries without a class name are passed over.
                EXPECT_EQ(object["$classname"].asString().rfind("NS", 0), 0u);
            }
        }
        Ref<Object> back = roundTrip(*value);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->isEqual(value.get()));
    }
}

TEST(TextValuesArchiveTest, ShadowSetsTheContextsShadow)
{
    // A black square over white with a red shadow 4 to the right: the shadow shows right of the
    // square; a shadow without colour casts none.
    auto drawWith = [](const Shadow& shadow) {
        Ref<BitmapContext> context = BitmapContext::create(
            nullptr, 20, 10, 8, 0, ColorSpace::sRGB(), uint32_t(ImageAlphaInfo::PremultipliedLast));
        context->setRGBFillColor(1, 1, 1, 1);
        context->fillRect({ 0, 0, 20, 10 });
        // The shadow belongs to the graphics state: it is set after the white background is
        // painted, so only the black square can cast it, and it ends with the restore.
        context->saveGState();
        shadow.set(*context);
        context->setRGBFillColor(0, 0, 0, 1);
        context->fillRect({ 2, 2, 6, 6 });
        context->restoreGState();
        // The pixel in column 10, row 5. The square covers columns 2 to 8 and its shadow, moved by
        // 4, columns 6 to 12, so column 10 is in the shadow but outside the square. Rows 2 to 8 of
        // 10 are the same counted from either end, so the direction of y does not matter. The row
        // length is asked of the context, as 0 was passed for it.
        const uint8_t* pixel = static_cast<const uint8_t*>(context->data()) + 5 * context->bytesPerRow() + 10 * 4;
        return std::array<uint8_t, 3> { pixel[0], pixel[1], pixel[2] };
    };
    // Without blur the shadow has hard edges, so the pixel is exactly red.
    auto red = drawWith(*Shadow::create({ 4, 0 }, 0, Color::createSRGB(1, 0, 0, 1)));
    EXPECT_EQ(red, (std::array<uint8_t, 3> { 255, 0, 0 }));
    auto none = drawWith(*make<Shadow>(Size { 4, 0 }, 0, nullptr));
    EXPECT_EQ(none, (std::array<uint8_t, 3> { 255, 255, 255 }));
}

TEST(TextValuesArchiveTest, DamagedValuesDoNotRead)
{
    // Each archive is a good one with one entry changed: reading fails with the decode error.
    auto changed = [](const Object& object, const char* key, Value value, const char* entryWith = nullptr) {
        Value archive = KeyedArchiver::archivedPropertyList(Value(&object));
        // Changes every entry that holds the key. When the key is one to be added, entryWith names
        // another key that picks out the entry. If nothing matched, the archive would stay good
        // and the read below would succeed, failing the test.
        for (Value& entry : archive.mutableDictionary().at("$objects").mutableArray())
            if (entry.isDictionary() && entry.asDictionary().contains(entryWith ? entryWith : key))
                entry.mutableDictionary().set(key, value);
        return archive;
    };
    auto color = Color::createSRGB(1, 0, 0, 1);
    auto tab = adopt(new TextTab(TextTab::LeftTab, 10));
    auto attachment = TextAttachment::create(FileWrapper::regularFileWithContents(Data(std::string_view("x"))));
    const std::pair<const char*, Value> cases[] = {
        { "a colour in another space", changed(*color, "NSColorSpace", 7) },
        { "a pattern that is no picture",
            changed(*color, "NSPatternImage", Data(std::string_view("\x89PNG")), "NSColorSpace") },
        { "a tab stop nowhere", changed(*tab, "NSLocation", std::nan("")) },
        { "a tab stop of no known type", changed(*tab, "NSTabStopType", 9) },
        { "an attachment whose file is damaged",
            changed(*attachment, "NSFileWrapper", Data(std::string_view("junk"))) },
    };
    for (const auto& [name, archive] : cases) {
        SCOPED_TRACE(name);
        Error error;
        // Attachments are allowed here so that the last case fails for its damaged file and not
        // for a class that is not on the list.
        KeyedUnarchiver::ClassNames allowed = valueClasses;
        allowed.push_back("NSTextAttachment");
        EXPECT_TRUE(KeyedUnarchiver::unarchivedValueFromPropertyList(archive, allowed, &error).isNull());
        EXPECT_EQ(error.code, KeyedArchiveDecodeError);
    }
}

TEST(TextValuesArchiveTest, AttachmentsWithoutAPictureHaveNoCell)
{
    // A file that is no picture, a folder and no file at all: no image, a 0 × 0 cell.
    const Ref<TextAttachment> attachments[] = {
        TextAttachment::create(FileWrapper::regularFileWithContents(Data(std::string_view("not a picture")))),
        TextAttachment::create(FileWrapper::directoryWithFileWrappers({})),
        TextAttachment::create(nullptr),
    };
    for (const Ref<TextAttachment>& attachment : attachments) {
        // Missing pictures are no error: each attachment is still made and can be asked for its
        // image and size.
        EXPECT_EQ(attachment->image(), nullptr);
        EXPECT_EQ(attachment->cellSize(), Size());
    }
}

} // namespace
