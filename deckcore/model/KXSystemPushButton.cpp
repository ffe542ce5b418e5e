/*
 * Registers the push button's class with its resizing and default-size protocols, names its node
 * data class and gives the width adjustment for each control size.
 */
#include "deckcore/model/KXSystemPushButton.h"

#include "deckcore/model/KXSystemObjectData.h"

QUOR_DEFINE_CLASS(KXSystemPushButton, "KXSystemPushButton", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXSystemPushButton(); });
    c.adopt(KXSystemPushButtonAttributes::protocol());
    c.adopt(KXResizingBehaviorSubattributes::protocol());
    c.adopt(KXDefaultSizeSubattributes::protocol());
})

const plat::Class& KXSystemPushButton::nodeDataClass() const { return KXSystemPushButtonData::classObject(); }

// Size 1 gives 2 and size 2 gives 10; other values, 0 and negatives included, give 0.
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
