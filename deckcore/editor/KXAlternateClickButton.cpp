/*
 * Lends the alternate action to the inherited press handling: mouseDown swaps it in, lets
 * plat::Button track the press, and swaps the normal action back on the way out.
 */
#include "deckcore/editor/KXAlternateClickButton.h"

#include "platform/graphics/Geometry.h"
#include "platform/ui/Event.h"

QUOR_DEFINE_CLASS(KXAlternateClickButton, "KXAlternateClickButton")

void KXAlternateClickButton::mouseDown(plat::Event* event)
{
    // Declared first, so it is released last: the button still exists when `restore` calls
    // setAction, even if the command sent during tracking dropped its other owners.
    plat::Ref<KXAlternateClickButton> keep(this);
    bool swapped = false;
    plat::Sel normalAction;
    if (event && !alternateAction_.isNull() && (event->modifierFlags() & plat::EventModifier::Option)
        && plat::rectContainsPoint(bounds(), convertPointFromView(event->locationInWindow(), nullptr))) {
        normalAction = action();
        setAction(alternateAction_);
        swapped = true;
    }
    // Puts the button's own action back even when tracking raises.
    struct Restore {
        KXAlternateClickButton* button;
        bool swapped;
        plat::Sel& action;
        ~Restore()
        {
            if (swapped) button->setAction(std::move(action));
        }
    } restore { this, swapped, normalAction };
    plat::Button::mouseDown(event);
}
