// The title's style through the text interfaces: underline, character spacing and the outline
// (its switch, width and colour, and one continuous outline edit as one step).
#include "deckcore/model/KXButtonObject.h"
#include "deckcore/model/KXButtonObjectData.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/util/text/KXAttributedStringReplacements.h"
#include "deckcore/util/text/NSAttributedString+KXExtensions.h"
#include "deckcore/util/undo/NSUndoManager+MultipleActionsName.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/AttributedString.h"

#include <cmath>

namespace {

bool nearlyEqual(double a, double b)
{
    // Zero counts as magnitude 1, so values close to zero still get a usable tolerance. 0 and
    // 0.0004 are equal (the limit is 0.0005 * 1); 10 and 10.004 are equal too (the limit is about
    // 0.005), but 10 and 10.01 are not.
    auto m = [](double x) { return x == 0 ? 1.0 : std::fabs(x); };
    return std::fabs(a - b) <= 0.0005 * std::max(m(a), m(b));
}

const plat::Protocol* titleStyle() { return &KXButtonObjectTitleStyleAttribute::protocol(); }

} // namespace

bool KXButtonObject::isQuorUnderlined() { return data()->isQuorUnderlined(); }

void KXButtonObject::setQuorUnderlined(bool flag)
{
    KXButtonObjectData* d = data();
    const bool old = d->isQuorUnderlined();
    // An unchanged value leaves no undo step and sends no notification. The other setters of the
    // title style start with the same kind of test.
    if (flag == old) return;
    // The undo action calls this same setter with the old value. While it runs, the setter
    // registers the opposite change, which is what makes redo work.
    registerButtonUndo("Change Title underline", [this, old] { setQuorUnderlined(old); });
    // Observers are told before and after the store, so the two notifications must stay on either
    // side of it.
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, titleStyle());
    d->setQuorUnderlined(flag);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, titleStyle());
}

float KXButtonObject::quorSpaceBetweenCharacters() { return data()->quorSpaceBetweenCharacters(); }

void KXButtonObject::setQuorSpaceBetweenCharacters(float space)
{
    KXButtonObjectData* d = data();
    const float old = d->quorSpaceBetweenCharacters();
    // Spacing is compared with a tolerance, so a change of rounding size is dropped and the old
    // value stays.
    if (nearlyEqual(old, space)) return;
    registerButtonUndo("Change Space Between Characters", [this, old] { setQuorSpaceBetweenCharacters(old); });
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, titleStyle());
    d->setQuorSpaceBetweenCharacters(space);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, titleStyle());
}

// MARK: Outline

bool KXButtonObject::isQuorOutlineEnabled() { return data()->isQuorOutlineEnabled(); }

float KXButtonObject::quorOutlineWidth() { return data()->quorOutlineWidth(); }

plat::Ref<plat::Color> KXButtonObject::quorOutlineColor() { return data()->quorOutlineColor(); }

void KXButtonObject::setQuorOutlineColor(plat::Color* color)
{
    KXButtonObjectData* d = data();
    // A counted reference, because the data lets go of this colour below while the undo action
    // still needs it.
    plat::Ref<plat::Color> old(d->quorOutlineColor());
    // Colours are compared by identity: another object with the same components counts as a
    // change.
    if (color == old.get()) return;
    registerButtonUndo("Change Title outline color", [this, old] { setQuorOutlineColor(old.get()); });
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, titleStyle());
    d->setQuorOutlineColor(color);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, titleStyle());
}

void KXButtonObject::setPrimitiveOutlineEnabled(bool flag)
{
    KXButtonObjectData* d = data();
    const bool old = d->isQuorOutlineEnabled();
    if (flag == old) return;
    // The primitive setters register undo without an action name. One outline edit may run several
    // of them, and the caller names the whole step.
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this, old] { setPrimitiveOutlineEnabled(old); });
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, titleStyle());
    d->setQuorOutlineEnabled(flag);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, titleStyle());
}

void KXButtonObject::setPrimitiveOutlineWidth(float width)
{
    KXButtonObjectData* d = data();
    const float old = d->quorOutlineWidth();
    if (nearlyEqual(old, width)) return;
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this, old] { setPrimitiveOutlineWidth(old); });
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, titleStyle());
    d->setQuorOutlineWidth(width);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, titleStyle());
}

void KXButtonObject::setCachedUnusedOutlineWidthValue(const plat::Value& width)
{
    KXButtonObjectData* d = data();
    const plat::Value old = d->cachedUnusedOutlineWidthValue();
    // The kept width has undo but no notifications, unlike the switch, the width and the colour.
    if (width == old) return;
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this, old] { setCachedUnusedOutlineWidthValue(old); });
    d->setCachedUnusedOutlineWidthValue(width);
}

void KXButtonObject::applyOutlineWidthAttributeValue(const plat::Value& width)
{
    // A null width means no outline: the switch goes off and the width becomes 0. A number
    // switches the outline on, so 3 gives enabled with width 3, and even 0 gives enabled with
    // width 0.
    setPrimitiveOutlineEnabled(!width.isNull());
    setPrimitiveOutlineWidth(width.isNull() ? 0 : float(width.asDouble()));
}

void KXButtonObject::setTitleOutlineValue(const plat::Value& outline, const char* actionName)
{
    KXButtonObjectData* d = data();
    // The title's outline attributes, with the width kept while the outline is off.
    plat::Dictionary attributes;
    // The stroke width is put in only while the outline is on, so its absence is how the
    // dictionary says that the outline is off.
    if (d->isQuorOutlineEnabled()) attributes.set(plat::StrokeWidthAttributeName, plat::Value(d->quorOutlineWidth()));
    if (plat::Color* color = d->quorOutlineColor())
        attributes.set(plat::StrokeColorAttributeName, plat::Value(plat::Ref<plat::Object>(color)));
    if (!d->cachedUnusedOutlineWidthValue().isNull())
        attributes.set(KXStoredStrokeWidthAttributeName, d->cachedUnusedOutlineWidthValue());
    plat::Ref<KXAttributeDictionaryReplacements> affected
        = quorAttributeValuesAffectedByApplyingOutlineValueInDictionary(outline, attributes);
    // With no replacements to make, the requested value is applied directly as the width.
    if (!affected || affected->isEmpty()) {
        applyOutlineWidthAttributeValue(outline);
    } else {
        // Each replacement goes to the setter that stores that attribute, and a name without a
        // branch below is passed over. A null value has a meaning for the two widths: outline off,
        // and no kept width.
        for (const std::string& name : affected->attributeNames()) {
            const plat::Value value = affected->replacementValueForAttributeName(name);
            if (name == plat::StrokeWidthAttributeName)
                applyOutlineWidthAttributeValue(value);
            else if (name == plat::StrokeColorAttributeName)
                setQuorOutlineColor(value.asObject<plat::Color>());
            else if (name == KXStoredStrokeWidthAttributeName)
                setCachedUnusedOutlineWidthValue(value);
        }
    }
    // Named last, because the colour setter in the loop may have put its own name on the step.
    if (plat::UndoManager* undo = undoManager()) undo->setActionName(KXLocalizedUndoActionName(actionName));
}

void KXButtonObject::setQuorOutlineEnabled(bool flag)
{
    if (flag == data()->isQuorOutlineEnabled()) return;
    // Switching on starts from the default outline value and switching off passes null; the
    // replacements then decide which attributes change with it.
    setTitleOutlineValue(flag ? quorDefaultOutlineValueForEnablingOutline() : plat::Value(), "Change Title outline");
}

void KXButtonObject::setQuorOutlineWidth(float width)
{
    // The test looks at the width alone, so asking for the present width does not touch the
    // switch.
    if (nearlyEqual(width, data()->quorOutlineWidth())) return;
    setTitleOutlineValue(plat::Value(width), "Change Title outline width");
}

void KXButtonObject::startOutlineMutating()
{
    // Takes the state that finishOutlineMutating goes back to. It must run before the first change
    // of a continuous edit, or the undo step would lead to a value from the middle of it.
    KXButtonObjectData* d = data();
    oldIsOutlineEnabled_ = d->isQuorOutlineEnabled();
    oldOutlineWidth_ = d->quorOutlineWidth();
    plat::Color* current = d->quorOutlineColor();
    if (current != oldOutlineColor_.get()) oldOutlineColor_ = current;
}

void KXButtonObject::finishOutlineMutating(bool keep)
{
    KXButtonObjectData* d = data();
    // The final values are read before the rewind below overwrites them. The colour is held by a
    // counted reference, since the rewind may drop the data's own.
    const bool enabled = d->isQuorOutlineEnabled();
    const float width = d->quorOutlineWidth();
    plat::Ref<plat::Color> color(d->quorOutlineColor());
    plat::UndoManager* undo = undoManager();
    // Rewinds to the starting state without recording it. If the width went from 2 through several
    // values to 5, it is set back to 2 here and to 5 again below, so the undo action registered
    // there captures 2 and one undo covers the whole drag.
    if (undo) undo->disableUndoRegistration();
    setPrimitiveOutlineEnabled(oldIsOutlineEnabled_);
    setPrimitiveOutlineWidth(oldOutlineWidth_);
    setQuorOutlineColor(oldOutlineColor_.get());
    // Has to come before the early return, or registration would stay disabled after a cancelled
    // edit.
    if (undo) undo->enableUndoRegistration();
    // A cancelled edit ends here, with the starting values back in place.
    if (!keep) return;
    const std::string name = KXLocalizedUndoActionName("Outline Change");
    setMultipleActionsName(undo, name);
    setPrimitiveOutlineEnabled(enabled);
    setPrimitiveOutlineWidth(width);
    setQuorOutlineColor(color.get());
    // The colour's own setter names the step after itself.
    if (undo && undo->isUndoRegistrationEnabled()) undo->setActionName(name);
}
