// The helpers the selection tools share: the bitmap the tracers read, blank images, the repaint
// rectangle, the usable-transform test and the key-binding resources.
#include "SelectionTestSupport.h"
#include "ToolTestSupport.h"
#include "paintkit/core/BTDefines.h"
#include "paintkit/core/BTWorkingBitmap.h"
#include "paintkit/core/NSEvent+BTKeyBinding.h"
#include "paintkit/selection/BTSelectionSupport.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"

#include <gtest/gtest.h>
#include <limits>

using plat::Rect;
using plat::Size;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

// Checks both ways to a bitmap the tracers can read. A raw image in the default format comes back
// as the very same object, without a copy; the same pixels under another format code come back as
// a new object in the default format.
TEST(SelectionBitmapWorkImage, DefaultRawImageIsReadInPlaceOtherImagesAreCopied)
{
    auto picture = seltest::photo(21, 13, 3);
    EXPECT_EQ(BTSelectionBitmapWorkImage(picture.get()).get(), picture.get());
    EXPECT_EQ(BTSelectionBitmapWorkImage(nullptr), nullptr);

    // The same pixels behind a format code the tracers do not read as it is: a working copy.
    auto coded = BTCGBitmapLayer::bitmapLayerWithCGContext(picture->CGContext(), nullptr, 5, nullptr);
    // The layer is made on the picture's own context, so both show the same pixels and only the
    // format code differs.
    ASSERT_TRUE(coded);
    EXPECT_FALSE(BTSelectionIsDefaultRawImage(coded.get()));
    plat::Ref<plat::Object> copy = BTSelectionBitmapWorkImage(coded.get());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), coded.get());
    // The helper returns a plain object, so the raw image interface has to be asked for before
    // pixels can be read.
    auto* raw = plat::query<BTRawImage>(copy.get());
    ASSERT_TRUE(raw);
    EXPECT_TRUE(BTSelectionIsDefaultRawImage(copy.get()));
    EXPECT_EQ(raw->imageSize().width, 21);
    EXPECT_EQ(raw->imageSize().height, 13);
    // Samples the first, middle and last row and column of the 21 by 13 image, nine pixels, which
    // would reveal a shift, a flip or a wrong row length.
    for (size_t y : { 0, 6, 12 })
        for (size_t x : { 0, 10, 20 }) EXPECT_EQ(seltest::pixelAt(*raw, x, y), seltest::pixelAt(*picture, x, y));
}

TEST(SelectionBlankImage, SizesRoundUpAndUnusableSizesGiveNothing)
{
    struct Row {
        Size size;
        double width, height; // 0: no image
    };
    // 2.2 by 3.1 rounds up to 3 by 4. The last size is 2^14 * (2^13 + 1) = 134234112 pixels, 16384
    // more than 2^27, so it is refused although both sides are ordinary numbers.
    const Row rows[] = {
        { { 2.2, 3.1 }, 3, 4 }, { { 1, 1 }, 1, 1 }, { { 0, 5 }, 0, 0 }, { { -1, 5 }, 0, 0 }, { { kNaN, 5 }, 0, 0 },
        { { 5, kInf }, 0, 0 }, { { 16384, 8193 }, 0, 0 }, // one row beyond 2^27 pixels
    };
    for (const auto& row : rows) {
        auto image = BTSelectionBlankImageOfSize(row.size);
        SCOPED_TRACE(seltest::RecordingHost::text({ { 0, 0 }, row.size }));
        if (row.width == 0) {
            EXPECT_FALSE(image);
            // There is no image to look at, so the checks below must be skipped.
            continue;
        }
        ASSERT_TRUE(image);
        EXPECT_EQ(image->imageSize().width, row.width);
        EXPECT_EQ(image->imageSize().height, row.height);
        // Rows are padded to a multiple of 16 bytes: 3 pixels of 4 bytes need 12 and take at least
        // 16. Code walking the rows must use this length, not the width.
        EXPECT_EQ(image->imageBytesPerRow() % 16, 0u);
        EXPECT_EQ(image->imageFormat(), BTUndefinedValue);
        // A blank image starts with all four components at zero, which is fully transparent.
        EXPECT_EQ(seltest::pixelAt(*image, 0, 0), seltest::Pixel {});
    }
}

TEST(SelectionRepaintRect, GrowsByFiveHundredthsThenIntegral)
{
    // Growing by 0.05 on each side gives x from 0.95 to 4.05 and y from 1.95 to 6.05; rounding
    // outwards gives 0 to 5 and 1 to 7. So even a rectangle on whole pixels gains one pixel all
    // round.
    EXPECT_EQ(BTIntegralRepaintRect(Rect(1, 2, 3, 4)), Rect(0, 1, 5, 6));
    // Here the growth stays within the same pixels: x from 1.45 to 2.55 becomes 1 to 3.
    EXPECT_EQ(BTIntegralRepaintRect(Rect(1.5, 2.5, 1, 1)), Rect(1, 2, 2, 2));
    EXPECT_TRUE(plat::rectIsNull(BTIntegralRepaintRect(plat::rectNull())));
    // A rectangle with NaN turns into the null rectangle, so callers have one case to test for.
    EXPECT_TRUE(plat::rectIsNull(BTIntegralRepaintRect(Rect(kNaN, 0, 1, 1))));
}

TEST(SelectionUsableTransform, FiniteAndInvertibleOnly)
{
    EXPECT_TRUE(BTIsUsableTransform({}));
    // A quarter turn has zeros on its diagonal but determinant 0 * 0 - 1 * -1 = 1.
    EXPECT_TRUE(BTIsUsableTransform({ 0, 1, -1, 0, 5, 7 }));
    // The determinant is only 1e-10, yet the transform can be inverted, so a coarse threshold near
    // zero would be wrong.
    EXPECT_TRUE(BTIsUsableTransform({ 1e-5, 0, 0, 1e-5, 0, 0 }));
    EXPECT_FALSE(BTIsUsableTransform({ 0, 0, 0, 0, 1, 1 }));
    EXPECT_FALSE(BTIsUsableTransform({ 1, 2, 2, 4, 0, 0 }));
    // The determinant is 1 here; only the translation is bad, so it has to be checked as well.
    EXPECT_FALSE(BTIsUsableTransform({ 1, 0, 0, 1, kNaN, 0 }));
    EXPECT_FALSE(BTIsUsableTransform({ kInf, 0, 0, 1, 0, 0 }));
}

// The selection tools' key-binding resources read as bindings of the keys they name.
TEST(SelectionKeyBindings, ResourcesBindTheirKeys)
{
    // Finds the bundle through the address of a paintkit function, because the resources lie with
    // that code and not necessarily with the test program.
    plat::Bundle* bundle
        = plat::Bundle::bundleContainingAddress(reinterpret_cast<const void*>(&BTWorkingBitmapBytesPerRow));
    ASSERT_TRUE(bundle);
    // The characters key events carry for the left arrow and forward delete, written as UTF-8.
    const std::string left = "\xEF\x9C\x82", del = "\xEF\x9C\xA8"; // U+F702, U+F728
    namespace Mod = plat::EventModifier;
    struct Row {
        const char* resource;
        plat::Ref<plat::Event> key;
        const char* command;
    };
    // Modifiers are part of the match: the left arrow moves, with Shift it nudges; Return
    // finalizes, with Option it stamps.
    const Row rows[] = {
        { "BTModifySelectionTool", tooltest::key(left, 123), "moveLeft:" },
        { "BTModifySelectionTool", tooltest::key(left, 123, Mod::Shift), "nudgeLeft:" },
        { "BTModifySelectionTool", tooltest::key("\r", 36), "finalize:" },
        { "BTRegionEditingTool", tooltest::key("a", 0, Mod::Command), "selectAllArea:" },
        { "BTRegionEditingTool.MS", tooltest::key("\r", 36), "finalizeSelection:" },
        { "BTRegionEditingTool.MS", tooltest::key("\x7f", 51), "delete:" },
        { "BTRegionEditingTool.MS", tooltest::key(del, 117), "delete:" },
        { "BTRegionEditingTool.MS", tooltest::key("\r", 36, Mod::Option), "stamp:" },
        { "BTDrawSelectionTool", tooltest::key("a", 0, Mod::Command), "selectAllArea:" },
        { "BTDrawSelectionTool.MS", tooltest::key("\r", 36), "finalize:" },
        { "BTDrawSelectionTool.MS", tooltest::key("\x7f", 51), "delete:" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.resource) + " " + row.command);
        std::string path = bundle->pathForResource(row.resource, "dict", "DefaultKeyBindings");
        ASSERT_FALSE(path.empty());
        plat::Value bindings = plat::PropertyList::readFile(path);
        ASSERT_TRUE(bindings.isDictionary());
        // Compares selectors, so a key that is unbound or bound to another command fails.
        EXPECT_EQ(BT_commandSelectorUsingKeyBindingDictionary(row.key.get(), bindings), plat::Sel(row.command));
    }
}
