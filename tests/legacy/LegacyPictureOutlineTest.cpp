// A graphic item's outline is traced from its mask by the core's tracer, moved by the mask's
// offsets.
#include "platform/legacy/KXOldFormatGraphicsImport.h"

#include <gtest/gtest.h>
#include <vector>

using namespace plat;

TEST(LegacyPictureOutline, TracedFromTheItemsMaskAtItsOffsets)
{
    // A 4 × 4 item at depth 8 (PackBits, all index 1); its mask shows the 2 × 2 square at the
    // top left and lies 3 pixels right, 1 up.
    std::vector<uint8_t> item(80, 0);
    auto put16 = [&](size_t at, uint16_t v) {
        item[at] = uint8_t(v >> 8);
        item[at + 1] = uint8_t(v);
    };
    put16(34, 4);
    put16(36, 4);
    put16(54, 8);
    item.insert(item.end(), { 0xC1, 1 }); // 64 bytes of 1: four rows of 16
    std::vector<uint8_t> mask { 0, 4, 0, 4, 0, 3, 0, 1 };
    mask.resize(24, 0);
    for (uint8_t row : { 0xC0, 0xC0, 0x00, 0x00 }) mask.insert(mask.end(), { row, 0, 0, 0 });
    item[62] = 0;
    item[63] = uint8_t(mask.size());
    item.insert(item.end(), mask.begin(), mask.end());

    auto pictures = make<KXOldFormatGraphicsImport>();
    pictures->setGraphicItemData(Data(item.data(), item.size()));
    ASSERT_TRUE(pictures->graphicItemImage());
    BezierPath* outline = pictures->graphicItemBorderBezierPath();
    ASSERT_TRUE(outline);
    // Rows top first, origin at the lower left: the top two rows of four are y 2 to 4.
    EXPECT_EQ(outline->bounds(), Rect(3, 3, 2, 2));
}
