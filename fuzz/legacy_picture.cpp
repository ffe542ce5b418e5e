// Pictures of older stacks through their decoders; the first byte picks one: 0 a graphic item
// (with the palette of a background record after it when byte 1 says so), 1 a card background
// (two 16-bit sizes, a depth and a pack type, then the record), 2 an animation cel (16-bit
// lengths of the cel and its mask, then the cel, the mask and a difference frame), 3 an icon or
// cursor file, 4 a classic picture. Memory is held to 64 MiB, as a small machine would.
//
// Checks: an image made has the size its record gives (the item's bounds, the rectangle asked
// for, the cel's size, the picture's frame), and the cel's 32-bit pixels have 16-byte rows.
#include "fuzz/FuzzSupport.h"
#include "platform/legacy/KXOldFormatGraphicsImport.h"
#include "platform/legacy/LegacyMemory.h"
#include "platform/legacy/PICTReader.h"
#include "platform/runtime/AutoreleasePool.h"

namespace {

uint16_t be16(std::span<const uint8_t> b, size_t at) { return at + 2 <= b.size() ? plat::legacyBE16(&b[at]) : 0; }

plat::Data dataOf(std::span<const uint8_t> b) { return plat::Data(b.data(), b.size()); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    plat::SetLegacyMemoryLimit(size_t(64) << 20);
    plat::AutoreleasePool pool;
    const std::span<const uint8_t> input(data + 1, size - 1);
    auto pictures = plat::make<plat::KXOldFormatGraphicsImport>();
    switch (data[0] % 5) {
    case 0: {
        // The item, then (when the first byte says so) a background record for its palette.
        size_t itemLength = std::min<size_t>(be16(input, 0), input.size() - std::min<size_t>(2, input.size()));
        std::span<const uint8_t> item = input.subspan(std::min<size_t>(2, input.size()), itemLength);
        pictures->setBackgroundData(dataOf(input.subspan(std::min(input.size(), 2 + itemLength))));
        pictures->setGraphicItemData(dataOf(item));
        plat::Ref<plat::PlatformImage> image = pictures->graphicItemImage();
        if (image && item.size() >= 38) {
            int width = int16_t(be16(item, 36)) - int16_t(be16(item, 32));
            int height = int16_t(be16(item, 34)) - int16_t(be16(item, 30));
            if (image->size() != plat::Size(width, height))
                fuzz::fail("a graphic item's image is not its bounds' size");
        }
        break;
    }
    case 1: {
        if (input.size() < 6) return 0;
        // Sizes up to 1023 keep runs fast.
        double width = be16(input, 0) & 0x3FF, height = be16(input, 2) & 0x3FF;
        pictures->setBackgroundData(dataOf(input.subspan(6)));
        plat::Ref<plat::PlatformImage> image = pictures->backgroundImageWithRect(
            plat::Rect(3, 4, width, height), input[4], input[5] == 0xFF ? 1000 : input[5], 0);
        if (image && image->size() != plat::Size(width, height)) fuzz::fail("a background is not the rectangle's size");
        for (unsigned index : { 0u, 1u, 255u, 70000u }) pictures->backgroundColorAtIndex(index);
        break;
    }
    case 2: {
        size_t celLength = std::min<size_t>(be16(input, 0), input.size() - std::min<size_t>(4, input.size()));
        std::span<const uint8_t> rest = input.subspan(std::min<size_t>(4, input.size()));
        std::span<const uint8_t> cel = rest.subspan(0, celLength);
        rest = rest.subspan(celLength);
        size_t maskLength = std::min<size_t>(be16(input, 2), rest.size());
        plat::Data mask = dataOf(rest.subspan(0, maskLength));
        plat::Data frame = dataOf(rest.subspan(maskLength));
        size_t width = 0, height = 0, rowBytes = 0;
        std::optional<plat::Data> argb
            = pictures->imageARGB8888PremultipliedDataForPPakData(dataOf(cel), mask, &width, &height, &rowBytes);
        if (argb && (rowBytes % 16 || rowBytes < width * 4 || argb->size() < rowBytes * height))
            fuzz::fail("a cel's pixels are not in 16-byte rows of its width");
        plat::Ref<plat::PlatformImage> image = pictures->imageForPPakData(dataOf(cel), mask, frame);
        if (image && cel.size() >= 14 && image->size() != plat::Size(be16(cel, 10), be16(cel, 12)))
            fuzz::fail("a cel's image is not the cel's size");
        break;
    }
    case 3:
        pictures->imageFromIconData(dataOf(input));
        break;
    default: {
        plat::Ref<plat::Image> image = plat::createImageWithPICTData(input);
        if (image && (image->width() == 0 || image->height() == 0)) fuzz::fail("a picture without pixels");
        break;
    }
    }
    return 0;
}
