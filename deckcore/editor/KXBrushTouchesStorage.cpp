/*
 * Adds a notification to touch recording and draws brush previews into new images. A template
 * preview makes a brush, loads the stored inputs and passes it, with a shared one-touch storage,
 * to KXBrushPreviewImageWithTouches for the drawing. That storage is keyed by size alone, so
 * previews of one size replay the same touch whatever their brush class.
 */
#include "deckcore/editor/KXBrushTouchesStorage.h"

#include "deckcore/pictures/BTToolSettingsSerialization.h"
#include "paintkit/paint/BTBrushTool.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/PlatformImage.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXBrushTouchesStorage, "KXBrushTouchesStorage",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXBrushTouchesStorage(); }); })

void KXBrushTouchesStorage::
    addTouchAtPointWithSizeDeviationRotationAngleDeviationOpacityDeviationAlternateColorColorHSVADeviationColorNativeDeviationShadowColorHSVADeviationShadowColorNativeDeviation(
        plat::Point point, plat::Size sizeDeviation, double rotationAngleDeviation, double opacityDeviation,
        bool alternateColor, const plat::Data* colorHSVADeviation, const plat::Data* colorNativeDeviation,
        const plat::Data* shadowColorHSVADeviation, const plat::Data* shadowColorNativeDeviation)
{
    // The base records first, so the delegate already finds the touch in the storage when it is
    // told.
    BTBrushTouchStorage::
        addTouchAtPointWithSizeDeviationRotationAngleDeviationOpacityDeviationAlternateColorColorHSVADeviationColorNativeDeviationShadowColorHSVADeviationShadowColorNativeDeviation(
            point, sizeDeviation, rotationAngleDeviation, opacityDeviation, alternateColor, colorHSVADeviation,
            colorNativeDeviation, shadowColorHSVADeviation, shadowColorNativeDeviation);
    if (delegate_) delegate_->touchStorageDidAddTouch(this);
}

// MARK: Previews

namespace {

struct PreviewTouches {
    plat::Ref<BTBrushTouchStorage> storage;
    plat::Size size;
};

// Made at first use and never destroyed, so no destructor releases the storage at program exit.
PreviewTouches& previewTouches()
{
    static PreviewTouches* touches = new PreviewTouches();
    return *touches;
}

} // namespace

// The pointer is borrowed: the next template preview of another size replaces the storage, so a
// caller that keeps it needs its own reference.
BTBrushTouchStorage* KXBrushPreviewTouchStorage() { return previewTouches().storage.get(); }

plat::Ref<plat::PlatformImage> KXBrushPreviewImageWithTouches(
    BTBrushTool& brush, plat::Size size, const BTBrushTouchProvider* provider)
{
    plat::Ref<plat::PlatformImage> image = plat::PlatformImage::create(size);
    // If focus can't be locked, the image is returned without the brush having drawn in it. After
    // a successful lock, the unlock below must be reached.
    if (!image || !image->lockFocus()) return image;
    brush.drawWithTouchProviderInContextWithBounds(
        provider, plat::currentGraphicsContext(), plat::Rect(plat::Point(), size));
    image->unlockFocus();
    return image;
}

plat::Ref<plat::PlatformImage> KXBrushPreviewImageWithToolTemplate(const plat::Class& brushClass, plat::Size size,
    const plat::Value& toolTemplate, plat::Color* color, KXSettingsSerializationDelegate* delegate)
{
    plat::Ref<plat::Object> made = brushClass.make();
    plat::Ref<BTBrushTool> brush(plat::objectCast<BTBrushTool>(made.get()));
    if (!brush) return nullptr;
    // Later settings win: defaults first, then the template's inputs, then the colour. An input
    // absent from the template thus keeps its default, and a template that yields no inputs leaves
    // a default brush.
    brush->setDefaults();
    std::optional<plat::Dictionary> inputs = KXSettingsSerialization::toolInputsWithDictionaryRepresentationDelegate(
        toolTemplate, delegate, BTToolSettingsSerialization::classObject());
    if (inputs) {
        // Only the inputs the brush takes: the base mappings name some (a stroke colour) that a
        // brush has no key for.
        const std::vector<std::string> keys = brush->inputKeys();
        plat::Dictionary taken;
        for (const auto& [key, value] : *inputs)
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) taken.set(key, value);
        brush->setInputs(plat::Value(std::move(taken)));
    }
    // Set after the inputs so that it overrides a colour from the template; null leaves the
    // brush's colour alone.
    if (color) brush->setColor(color);

    PreviewTouches& touches = previewTouches();
    // Only the latest size is kept. Previews at 48, 48, 32 and 48 points square record at the
    // first, third and fourth, and the second reuses the touch.
    if (size != touches.size) {
        touches.storage = plat::make<BTBrushTouchStorage>();
        touches.size = size;
        plat::Ref<plat::Object> other = brushClass.make();
        plat::Ref<BTBrushTool> recorder(plat::objectCast<BTBrushTool>(other.get()));
        // A separate brush with plain defaults records the touch, so the template's inputs can't
        // leak into the storage that other previews share.
        recorder->setDefaults();
        const plat::Point centre(size.width / 2, size.height / 2);
        // A polyline of one point gives the single touch, at full pressure; for a 48 by 48 size it
        // lies at (24, 24).
        recorder->recordAlongPolylineWithPointsCountWithAlternateColorWithPressureTo(
            &centre, 1, false, 1.0, touches.storage.get());
    }
    return KXBrushPreviewImageWithTouches(*brush, size, touches.storage.get());
}
