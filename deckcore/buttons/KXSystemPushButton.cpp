/*
 * Fits a push button's frame to its live cell: the height comes from the cell, and the width
 * shifts by a few points with the control size. A size change runs in three steps: the old size is
 * noted, the base stores the new one, then font, height and width are worked out from both.
 * Setting sizes while the defaults load skips this, because didInitializeNode raises the flag
 * last.
 */
#include "deckcore/buttons/KXSystemPushButton.h"

#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXValueConstraints.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "platform/text/FontManager.h"
#include "platform/ui/NativeControlView.h"

#include <cstdlib>

QUOR_DEFINE_CLASS(KXSystemPushButton, "KXSystemPushButton", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXSystemPushButton(); });
    c.adopt(KXSystemPushButtonAttributes::protocol());
    c.adopt(KXResizingBehaviorSubattributes::protocol());
    c.adopt(KXDefaultSizeSubattributes::protocol());
    c.method("quorSizeMinValue", &KXSystemPushButton::quorSizeMinValue);
    c.method("quorSizeMaxValue", &KXSystemPushButton::quorSizeMaxValue);
})

const plat::Class& KXSystemPushButton::nodeDataClass() const { return KXSystemPushButtonData::classObject(); }

void KXSystemPushButton::didInitializeNode()
{
    KXSystemButton::didInitializeNode();
    followsControlSize_ = true;
}

void KXSystemPushButton::setControlSize(int64_t size)
{
    // Defaults, an unchanged size and a button without node data take the plain path, which leaves
    // frame and font alone.
    if (!followsControlSize_ || size == controlSize() || !buttonData()) {
        KXSystemButton::setControlSize(size);
        return;
    }
    plat::Ref<KXSystemPushButton> keep(this);
    // Must come before the base call: it reads controlSize(), which would afterwards give the new
    // size and make the width correction zero.
    controlSizeWillChange();
    KXSystemButton::setControlSize(size);
    controlSizeDidChange();
}

float KXSystemPushButton::adjustingWidthForControlSize(int64_t controlSize)
{
    switch (controlSize) {
    case 1:
        return 2;
    case 2:
        return 10;
    default:
        return 0;
    }
}

void KXSystemPushButton::didCreateSystemView()
{
    KXSystemButton::didCreateSystemView();
    linkSystemViewTo({ &KXTitleStringAttribute::protocol(), &KXSystemButtonBorderAttribute::protocol(),
        &KXSystemTransparencyAttribute::protocol(), &KXSystemButtonContinuousAttribute::protocol() });
}

void KXSystemPushButton::controlSizeWillChange() { previousControlSize_ = controlSize(); }

plat::Size KXSystemPushButton::liveCellSize()
{
    KXSystemButtonData* data = buttonData();
    KXSystemControl* control = data ? data->systemButtonForGetAccessor() : nullptr;
    plat::NativeControlView* widget = control ? control->nativeView() : nullptr;
    return widget ? widget->cellSize() : plat::Size();
}

void KXSystemPushButton::controlSizeDidChange()
{
    auto* geometry = plat::query<KXMutableGeometryAttributes>(this);
    if (!geometry) return;
    float width = float(geometry->size().width);
    int64_t size = controlSize();
    // The template's face at the new size: the title font follows the control size.
    if (plat::Ref<plat::Font> font = titleFont()) {
        plat::Ref<plat::Font> sized
            = plat::FontManager::shared().convertFontToSize(*font, systemQuorFontSizeForControlSize(size));
        if (sized) setTitleFont(sized.get());
    }
    // Measured only after the title font is set, so that the cell's height reflects the new font.
    float height = float(liveCellSize().height);
    // Gives back the old size's points and takes off the new one's: 100 wide going from small (1)
    // to mini (2) becomes 100 + 2 − 10 = 92.
    width += adjustingWidthForControlSize(previousControlSize_) - adjustingWidthForControlSize(size);
    geometry->setSizeAboutRelativePoint({ width, height }, { 0.5, 0.5 });
}

void KXSystemPushButton::quorSizeToFitContentHorizontallyVertically(bool horizontally, bool vertically)
{
    auto* geometry = plat::query<KXMutableGeometryAttributes>(this);
    if (!geometry) return;
    plat::Size cell = liveCellSize();
    plat::Size size = geometry->size();
    // A cell 60 wide gives 72 at regular and 62 at mini; a direction not asked for keeps its
    // present measure.
    double width = horizontally ? cell.width + 12 - adjustingWidthForControlSize(controlSize()) : size.width;
    geometry->setSizeAboutRelativePoint({ width, vertically ? cell.height : size.height }, { 0.5, 0.5 });
}

std::string KXSystemPushButton::quorSizeMinValue()
{
    double side = liveCellSize().height;
    return KXStringFromSize({ side, side });
}

std::string KXSystemPushButton::quorSizeMaxValue()
{
    plat::Value width = KXValueConstraints::sharedConstraints()->constraintForKey("KXSystemObjectWidthMaxValue");
    // The constraint may be a number or text; text is read up to where it stops being a number,
    // and any other kind gives 0.
    double maxWidth = width.isNumber() ? width.asDouble()
        : width.isString()             ? std::strtod(width.asString().c_str(), nullptr)
                                       : 0;
    return KXStringFromSize({ maxWidth, liveCellSize().height });
}
