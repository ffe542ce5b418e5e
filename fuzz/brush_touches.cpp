// The touches of a brush stroke as documents keep them: the bytes are read through the core's
// 8-byte coder into a touch storage. What is read must write back to exactly the bytes it came
// from; bounds, a transform and a replay by the brush tool must cope with whatever the values are.
#include "deckcore/pictures/KXVectorBrushNodeUnit.h"
#include "fuzz/FuzzSupport.h"
#include "paintkit/paint/BTBrushTool.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/runtime/AutoreleasePool.h"

#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    plat::Data stored(data, size);
    plat::Ref<BTBrushTouchStorage> storage = KXVectorBrushNodeUnit::touchStorageWithArchive(stored);
    if (!storage) return 0;
    plat::Data written = KXVectorBrushNodeUnit::archiveOfTouchStorage(storage.get());
    if (written.size() > stored.size() || written.view() != stored.view().substr(0, written.size()))
        fuzz::failTexts("touches read write back other bytes", stored.view(), written.view());
    // What was written reads back to the same touches, cell for cell.
    plat::Ref<BTBrushTouchStorage> again = KXVectorBrushNodeUnit::touchStorageWithArchive(written);
    if (!again) fuzz::fail("touches written do not read back");
    if (KXVectorBrushNodeUnit::archiveOfTouchStorage(again.get()).view() != written.view())
        fuzz::failTexts("touches read back write other bytes", written.view(),
            KXVectorBrushNodeUnit::archiveOfTouchStorage(again.get()).view());

    for (double blur : { 0.0, 3.0, std::numeric_limits<double>::quiet_NaN() }) {
        storage->boundingRectForToolSizeRotationAngleShadowOffsetShadowBlurRadius({ 20, 20 }, 0.3, { 2, -1 }, blur);
        if (storage->numberOfTouches() != 0)
            storage->boundingRectOfTouchAtIndexForToolSizeRotationAngleShadowOffsetShadowBlurRadius(
                storage->numberOfTouches() - 1, { 20, 20 }, 0.3, { 2, -1 }, blur);
    }
    storage->applyAffineTransform({ 0.5, 0, 0, 0.5, 3, 4 });
    if (storage->numberOfTouches() != 0) storage->positionOfTouchAtIndex(storage->numberOfTouches() - 1);

    auto tool = plat::make<BTBrushTool>();
    tool->setSize({ 4, 3 });
    tool->setColor(plat::Color::createDeviceRGB(1, 0, 0).get());
    tool->setAlternateColor(plat::Color::createDeviceRGB(0, 0, 1).get());
    plat::Ref<plat::BitmapContext> context
        = plat::BitmapContext::create(nullptr, 64, 64, 8, 256, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    if (context && storage->numberOfTouches() <= 4096)
        tool->drawWithTouchProviderInContextWithBounds(storage.get(), context.get(), { 0, 0, 64, 64 });
    return 0;
}
