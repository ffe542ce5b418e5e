// A brush-touch storage that tells a delegate of each touch added to it (an editor shows a
// stroke's touches as they come), and the brush previews an editor shows in its palettes: the
// image of recorded touches, and a standard one-touch preview of a stored brush template.
//
//   auto storage = plat::make<KXBrushTouchesStorage>();
//   storage->setDelegate(&watcher);
//   brush->startRecordTouchesWithConsumer(storage.get());   // watcher hears every touch
//
//   auto preview = KXBrushPreviewImageWithToolTemplate(BTBrushTool::classObject(), { 48, 48 },
//       storedSettings, red, nullptr);
//
// Main thread only; the previews' shared touch storage is process-wide.
#pragma once

#include "paintkit/paint/BTBrushTouchStorage.h"

class BTBrushTool;
class KXBrushTouchesStorage;
class KXSettingsSerializationDelegate;
namespace plat {
class Color;
class PlatformImage;
}

class KXBrushTouchesStorageDelegate {
public:
    virtual ~KXBrushTouchesStorageDelegate() = default;
    virtual void touchStorageDidAddTouch(KXBrushTouchesStorage* storage) = 0;
};

class KXBrushTouchesStorage : public BTBrushTouchStorage {
    QUOR_OBJECT(KXBrushTouchesStorage, BTBrushTouchStorage)
public:
    KXBrushTouchesStorage() = default;

    KXBrushTouchesStorageDelegate* delegate() const { return delegate_; }
    // Not retained.
    void setDelegate(KXBrushTouchesStorageDelegate* delegate) { delegate_ = delegate; }

    // Records the touch, then tells the delegate.
    void
    addTouchAtPointWithSizeDeviationRotationAngleDeviationOpacityDeviationAlternateColorColorHSVADeviationColorNativeDeviationShadowColorHSVADeviationShadowColorNativeDeviation(
        plat::Point point, plat::Size sizeDeviation, double rotationAngleDeviation, double opacityDeviation,
        bool alternateColor, const plat::Data* colorHSVADeviation, const plat::Data* colorNativeDeviation,
        const plat::Data* shadowColorHSVADeviation, const plat::Data* shadowColorNativeDeviation) override;

protected:
    ~KXBrushTouchesStorage() override = default;

private:
    KXBrushTouchesStorageDelegate* delegate_ = nullptr;
};

// The brush's drawing of the provider's touches in a new image of the size (bounds from the
// origin with the size).
plat::Ref<plat::PlatformImage> KXBrushPreviewImageWithTouches(
    BTBrushTool& brush, plat::Size size, const BTBrushTouchProvider* provider);

// A new brush of the class (BTBrushTool or a subclass) with the stored template's inputs (through
// the base tool-settings mappings; inputs the brush does not take are left out) and the colour,
// drawing one touch at the centre of the size. The one-touch storage is recorded once per size
// and shared by every preview of that size; a preview of another size records a new one. Null
// for a class that is no brush.
plat::Ref<plat::PlatformImage> KXBrushPreviewImageWithToolTemplate(const plat::Class& brushClass, plat::Size size,
    const plat::Value& toolTemplate, plat::Color* color, KXSettingsSerializationDelegate* delegate);

// The shared one-touch storage of template previews (null before the first of a size above 0 × 0).
BTBrushTouchStorage* KXBrushPreviewTouchStorage();
