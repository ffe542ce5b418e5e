/*
 * Checks an image value that refers to a shared media item: its media, size, alignment and
 * scaling, how it draws, and how it is stored and loaded. An owner object lends the undo manager
 * and counts change notices, so the undo tests can compare both counts before and after each edit.
 * Drawing tests read single pixels from small bitmaps whose content starts empty. Storage tests go
 * through dictionaries, either finding the item by its UID or making it from embedded picture
 * bytes. The size is read from the picture on first request, so the order of calls matters
 * wherever the stored size is checked.
 */
#include "deckcore/model/KXImage.h"

#include "ImageTestSupport.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/util/coding/EXCodingContext.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/graphics/NSGraphicsContext+KXExtensions.h"
#include "deckcore/util/graphics/NSImage+KXImageCreation.h"
#include "deckcore/util/graphics/NSImage+KXImageDrawing.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BitmapContext.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

using plat::Ref;
using plat::Value;

namespace {

// An owner that lends its undo manager and counts the visual changes it hears of.
class ImageOwner : public plat::Object, public KXGraphicsDelegate {
    QUOR_OBJECT(ImageOwner, plat::Object)
public:
    ImageOwner()
        : undo(plat::make<plat::UndoManager>())
    {
        // No group is opened by itself, so the group count moves only with the groups that the
        // tests open and close.
        undo->setGroupsByEvent(false);
    }
    void quorVisualAttributesChanged(KXGraphics*) override { ++changes; }
    // Lends the pointer while the owner keeps the undo manager alive.
    plat::UndoManager* undoManagerForGraphics(KXGraphics*) override { return undo.get(); }

    Ref<plat::UndoManager> undo;
    int changes = 0;
};

} // namespace

QUOR_DEFINE_CLASS(ImageOwner, "KXImageTestOwner")

namespace {

// A w × h picture of one opaque sRGB colour.
Ref<plat::PlatformImage> solidPicture(size_t w, size_t h, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> bytes;
    // Four bytes per pixel with alpha last and no padding between rows, matching the layout
    // declared below: a 4 by 2 picture takes 32 bytes.
    for (size_t i = 0; i < w * h; ++i) bytes.insert(bytes.end(), { r, g, b, 255 });
    auto image = plat::Image::create(w, h, 8, 32, w * 4, plat::ColorSpace::sRGB(), uint32_t(plat::ImageAlphaInfo::Last),
        plat::DataProvider::createWithData(plat::Data(std::move(bytes))));
    return quorImageWithCGImage(image.get());
}

Ref<plat::BitmapContext> canvas(size_t w, size_t h)
{
    // With no buffer given the context allocates its own, and a row length of 0 lets it choose the
    // stride. Readers must therefore ask bytesPerRow() instead of assuming w * 4.
    return plat::BitmapContext::create(nullptr, w, h, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
}

// The bytes of a context's pixel at (x, y) from the top-left, as stored (native order).
uint32_t pixel(plat::BitmapContext& context, size_t x, size_t y)
{
    auto* row = static_cast<const uint8_t*>(context.data()) + y * context.bytesPerRow();
    uint32_t value;
    // Copying the bytes avoids reading them through a pointer of another type.
    std::memcpy(&value, row + x * 4, 4);
    return value;
}

std::vector<std::string> storedKeys(const Value& stored)
{
    // Leaves out the class name and sorts the rest, so a comparison does not depend on dictionary
    // order. The stored value must be a dictionary.
    std::vector<std::string> keys;
    for (auto& [k, v] : stored.asDictionary())
        if (k != EXClassNameKey) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    return keys;
}

class KXImageUndo : public ::testing::Test {
protected:
    // Runs one change in an undo group of its own; answers whether it registered anything.
    template <class F> bool change(F&& f)
    {
        size_t before = owner->undo->undoGroupCount();
        owner->undo->beginUndoGrouping();
        f();
        owner->undo->endUndoGrouping();
        // A group in which nothing was registered does not raise the count, so an edit that
        // changes nothing answers false even though a group was opened around it.
        return owner->undo->undoGroupCount() > before;
    }

    // Declared before the value because the value is built from owner.get(). Members are destroyed
    // in reverse order, so the fixture releases the value first.
    Ref<ImageOwner> owner = plat::make<ImageOwner>();
    Ref<KXImage> value = plat::make<KXImage>(owner.get());
    Ref<plat::PlatformImage> red = solidPicture(4, 2, 255, 0, 0);
};

} // namespace

TEST(KXImage, WithoutMediaNothingIsDrawnAndTheSizeIsZero)
{
    auto value = plat::make<KXImage>();
    EXPECT_EQ(value->media(), nullptr);
    EXPECT_EQ(value->quorImage(), nullptr);
    EXPECT_EQ(value->imageUID(), nullptr);
    EXPECT_EQ(value->quorData(), std::nullopt);
    EXPECT_EQ(value->quorImageSize(), plat::Size(0, 0));
    EXPECT_EQ(value->sizeAsString(), "{0, 0}");
    EXPECT_TRUE(value->ownedMediaUIDs().empty());

    auto context = canvas(8, 8);
    // Stretching would fill the whole bounds if there were a picture, so pixels that stay 0 show
    // that a missing one is left out.
    value->setImageScaling(KXImageScalingStretch);
    value->quorDrawInRectOfBounds(*context, plat::Rect(0, 0, 8, 8), plat::Rect(0, 0, 8, 8));
    for (size_t y = 0; y < 8; ++y)
        for (size_t x = 0; x < 8; ++x) ASSERT_EQ(pixel(*context, x, y), 0u) << x << ", " << y;
}

TEST_F(KXImageUndo, ANewMediaItemIsOneStepInsertImageAndTheSizeIsReadAgain)
{
    EXPECT_TRUE(change([&] { value->setQuorImage(red.get()); }));
    EXPECT_EQ(owner->undo->undoActionName(), "Insert Image");
    ASSERT_TRUE(value->media());
    Ref<KXNewMedia> first = value->media();
    EXPECT_EQ(value->storedImageSize(), plat::Size(0, 0)); // not read yet
    // This call reads the picture and keeps the result, which is why the stored size on the next
    // line is no longer zero.
    EXPECT_EQ(value->quorImageSize(), plat::Size(4, 2));
    EXPECT_EQ(value->storedImageSize(), plat::Size(4, 2));
    EXPECT_EQ(value->ownedMediaUIDs().size(), 1u);
    EXPECT_TRUE(value->ownedMediaUIDs()[0]->isEqual(first->mediaUID()));

    // The same item again, as itself or as its UID: no step, no change.
    int changes = owner->changes;
    // Passing the current item must be noticed before anything is registered. The group count and
    // the notice count both have to stand still.
    EXPECT_FALSE(change([&] { value->setMedia(first.get()); }));
    EXPECT_FALSE(change([&] { value->setImageUID(first->mediaUID()); }));
    EXPECT_EQ(owner->changes, changes);
    EXPECT_EQ(owner->undo->undoGroupCount(), 1u);

    // Another picture resets the size; undo brings the first item and its size back.
    EXPECT_TRUE(change([&] { value->setQuorImage(solidPicture(3, 5, 0, 0, 255).get()); }));
    EXPECT_EQ(value->storedImageSize(), plat::Size(0, 0));
    EXPECT_EQ(value->quorImageSize(), plat::Size(3, 5));
    // Steps are undone newest first: this one brings back the 4 by 2 item, and the second undo
    // returns to no item at all. A single redo then repeats only the first insertion.
    owner->undo->undo();
    EXPECT_EQ(value->media(), first.get());
    EXPECT_EQ(value->quorImageSize(), plat::Size(4, 2));
    owner->undo->undo();
    EXPECT_EQ(value->media(), nullptr);
    EXPECT_EQ(value->quorImageSize(), plat::Size(0, 0));
    owner->undo->redo();
    EXPECT_EQ(value->media(), first.get());

    // A UID the registry does not know names no item.
    EXPECT_TRUE(change([&] { value->setImageUID(KXUID::UID().get()); }));
    EXPECT_EQ(value->media(), nullptr);
}

TEST_F(KXImageUndo, ChangingTheItemByUIDIsToldOnce)
{
    change([&] { value->setQuorImage(red.get()); });
    // Holding this reference keeps the item alive after it is replaced, and the registry can find
    // an item by UID only while it lives.
    Ref<KXNewMedia> first = value->media();
    ASSERT_TRUE(first);
    change([&] { value->setQuorImage(solidPicture(3, 5, 0, 0, 255).get()); });
    int changes = owner->changes;
    EXPECT_TRUE(change([&] { value->setQuorImageUID(first->mediaUID()); }));
    EXPECT_EQ(value->media(), first.get());
    // Setting by UID ends in a change of the media item, and the two levels together must send one
    // notice, not two.
    EXPECT_EQ(owner->changes, changes + 1);
}

TEST_F(KXImageUndo, AlignmentAndScalingChangeAttributesOnlyWhenChanged)
{
    struct Case {
        const char* name;
        std::function<void(uint32_t)> set;
        std::function<uint32_t()> get;
    } cases[] = {
        { "alignment", [&](uint32_t v) { value->setQuorImageAlignment(v); },
            [&] { return value->quorImageAlignment(); } },
        { "scaling", [&](uint32_t v) { value->setQuorImageScaling(int32_t(v)); },
            [&] { return uint32_t(value->quorImageScaling()); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int changes = owner->changes;
        // Taken anew for each case, because the redo at the end of the alignment case leaves its
        // step on the stack.
        size_t steps = owner->undo->undoGroupCount();
        // Writes back the value just read, so neither a step nor a notice may follow.
        EXPECT_FALSE(change([&] { c.set(c.get()); }));
        EXPECT_EQ(owner->changes, changes);

        EXPECT_TRUE(change([&] { c.set(3); }));
        EXPECT_EQ(owner->undo->undoActionName(), "Change  Attributes");
        EXPECT_EQ(c.get(), 3u);
        EXPECT_EQ(owner->changes, changes + 1);
        EXPECT_EQ(owner->undo->undoGroupCount(), steps + 1);
        owner->undo->undo();
        // Both settings start at 0, the value that undo has to restore after the change to 3.
        EXPECT_EQ(c.get(), 0u);
        owner->undo->redo();
        EXPECT_EQ(c.get(), 3u);
    }
}

TEST_F(KXImageUndo, CopiesAreEqualAndRegisterNothing)
{
    change([&] { value->setQuorImage(red.get()); });
    value->setImageAlignment(KXImageAlignTopLeft);
    value->setImageScaling(KXImageScalingTile);
    // Deliberately not the picture's own 4 by 2, so the copy has to carry the stored size and
    // cannot pass by reading the picture again.
    value->setQuorImageSize({ 40, 20 });
    // Counted after the setup above, so any later difference can come only from making the copy.
    size_t steps = owner->undo->undoGroupCount();
    int changes = owner->changes;
    auto copy = plat::staticCast<KXImage>(value->copyObject());
    EXPECT_NE(copy.get(), value.get());
    EXPECT_EQ(copy->owner(), owner.get());
    // The copy refers to the same media item instead of duplicating it.
    EXPECT_EQ(copy->media(), value->media());
    EXPECT_TRUE(copy->isEqual(value.get()));
    EXPECT_EQ(copy->hash(), value->hash());
    EXPECT_EQ(owner->undo->undoGroupCount(), steps);
    EXPECT_EQ(owner->changes, changes);

    copy->setImageScaling(KXImageScalingFit);
    EXPECT_FALSE(copy->isEqual(value.get()));
    // A size not read yet compares as the picture's.
    auto unread = plat::make<KXImage>();
    unread->setMedia(value->media());
    // Asking the copy for its size stores 4 by 2 there, while the source still holds 0 by 0. The
    // two must be equal all the same.
    auto read = plat::staticCast<KXImage>(unread->copyObject());
    (void)read->quorImageSize();
    EXPECT_TRUE(read->isEqual(unread.get()));
    EXPECT_FALSE(unread->isEqual(plat::make<KXImage>().get()));
}

TEST(KXImage, DrawsWithItsAlignmentAndScaling)
{
    auto value = plat::make<KXImage>();
    value->setQuorImage(solidPicture(2, 2, 255, 0, 0).get());
    // Original size at the "top" left: the bounds' origin, which in an unflipped context is the
    // lower left, so the picture lands in the bottom rows of the bitmap.
    value->setImageAlignment(KXImageAlignTopLeft);
    value->setImageScaling(KXImageScalingOriginalSize);
    auto context = canvas(8, 8);
    value->quorDrawInRectOfBounds(*context, plat::Rect(0, 0, 8, 8), plat::Rect(0, 0, 8, 8));
    // pixel() counts rows from the top, so row 7 is the lowest. The 2 by 2 picture covers columns
    // 0 and 1 in rows 6 and 7, which makes column 2 the first empty one.
    EXPECT_NE(pixel(*context, 0, 7), 0u);
    EXPECT_NE(pixel(*context, 1, 6), 0u);
    EXPECT_EQ(pixel(*context, 2, 7), 0u);
    EXPECT_EQ(pixel(*context, 0, 0), 0u);

    // Stretched, clipped to the rectangle asked for.
    value->setImageScaling(KXImageScalingStretch);
    // A new bitmap is needed, since pixels from the first drawing would hide a clipping mistake.
    auto clipped = canvas(8, 8);
    value->quorDrawInRectOfBounds(*clipped, plat::Rect(0, 0, 4, 8), plat::Rect(0, 0, 8, 8));
    // The rectangle asked for is 4 wide, so column 3 is the last one painted and column 4 must
    // stay empty, although the stretched picture would reach column 7.
    EXPECT_NE(pixel(*clipped, 3, 0), 0u);
    EXPECT_EQ(pixel(*clipped, 4, 0), 0u);
}

TEST(KXImage, StoredKeysAndLoading)
{
    auto value = plat::make<KXImage>();
    value->setQuorImage(solidPicture(4, 2, 0, 255, 0).get());
    value->setImageAlignment(KXImageAlignBottomRight);
    value->setImageScaling(KXImageScalingTile);

    Value stored = extraDictionaryRepresentation(value.get());
    std::vector<std::string> keys = storedKeys(stored);
    // "imageData" is never written: it answers nothing.
    EXPECT_TRUE(stored["imageData"].isNull());
    // The key may be there with a null value or be missing, and erasing it accepts both.
    std::erase(keys, "imageData");
    EXPECT_EQ(keys, (std::vector<std::string> { "imageAlignment", "imageScaling", "imageUID", "sizeAsString" }));
    // Nothing asked for the size before storing, so writing the dictionary itself has to read it
    // from the picture.
    EXPECT_EQ(stored["sizeAsString"].asString(), "{4, 2}");

    auto style = EXCodingContext::codingContextWithOperation(KXObjectStyleCodingOperation, false);
    // When only the style is stored, an image contributes no keys, not even its alignment and
    // scaling.
    EXPECT_TRUE(storedKeys(extraDictionaryRepresentationWithCodingContext(value.get(), style.get())).empty());

    // Loading finds the item through the registry while it lives.
    Ref<KXImage> loaded
        = plat::objectCast<KXImage>(objectWithExtraDictionaryCodingContext(KXImage::classObject(), stored, nullptr));
    ASSERT_TRUE(loaded);
    // It is the same item, not an equal one, which works only because value still holds it at this
    // point.
    EXPECT_EQ(loaded->media(), value->media());
    EXPECT_TRUE(loaded->isEqual(value.get()));
}

TEST(KXImage, StoredImageDataFromOlderDocuments)
{
    // The sides differ, so exchanging width and height would be noticed.
    Ref<plat::PlatformImage> picture = solidPicture(3, 7, 0, 0, 255);
    struct Case {
        const char* name;
        Value data;
        plat::Size size;
    } cases[] = {
        { "a PNG", Value(quorPNGRepresentation(*picture)), { 3, 7 } },
        { "bytes that are no picture", Value(plat::Data(std::vector<uint8_t> { 'n', 'o', 't', 0, 1, 2 })), { 0, 0 } },
        { "no bytes", Value(plat::Data()), { 0, 0 } },
        { "not bytes", Value("text"), { 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = plat::make<KXImage>();
        plat::Dictionary stored;
        stored.set("imageData", c.data);
        // Every case also carries a bad UID and a malformed size. Neither may stop the loading,
        // and the size has to come from the picture, or be zero when there is none.
        stored.set("imageUID", Value("not a UID"));
        stored.set("sizeAsString", Value("{oops}"));
        loadExtraDictionaryRepresentation(value.get(), Value(std::move(stored)));
        // A zero expected width doubles as the mark for a case that must end without a media item.
        EXPECT_EQ(value->media() != nullptr, c.size.width != 0);
        EXPECT_EQ(value->quorImageSize(), c.size);
    }
}

TEST(KXImage, ContextTransforms)
{
    // Without a context the answer is the identity transform.
    EXPECT_EQ(currentQuorCGAffineTransform(nullptr), plat::AffineTransform());
    EXPECT_EQ(currentQuorCGAffineUserSpaceToDeviceSpaceTransform(nullptr), plat::AffineTransform());
    EXPECT_TRUE(currentQuorTransform(nullptr)->isEqual(KXAffineTransform::transform().get()));

    auto context = canvas(10, 10);
    context->translateCTM(3, 4);
    // The later scale acts on a point first: (x, y) becomes (2x + 3, 0.5y + 4), so (1, 2) goes to
    // (5, 5). Scaling before translating would have turned the offset into (6, 2).
    context->scaleCTM(2, 0.5);
    plat::AffineTransform want { 2, 0, 0, 0.5, 3, 4 };
    EXPECT_EQ(currentQuorCGAffineTransform(context.get()), want);
    // One user unit of a bitmap context is one pixel, so the way to device space adds nothing to
    // the current transform.
    EXPECT_EQ(currentQuorCGAffineUserSpaceToDeviceSpaceTransform(context.get()), want);
    EXPECT_TRUE(currentQuorUserSpaceToDeviceSpaceTransform(context.get())
                    ->isEqual(KXAffineTransform::transformWithQuorCGAffineTransform(want).get()));
}
