// Flattening objects into one picture: the picture takes over the show/hide of the objects it
// replaces. Walking the replaced objects in priority order, the first toggled one makes the
// picture toggle with its settings; a shown and a hidden one, in either order, make it toggle
// with the shown one's show settings and the hidden one's hide settings; a shown (or hidden) one
// left over makes the picture show (or hide) with its settings, also after a toggle was decided.
//
// A replaced object counts whether or not its entry has transition settings: an object shown
// without a transition still makes the picture show, rather than leaving the picture out.
#include "deckcore/actions/KXShowHideObjectAction.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/runtime/Exception.h"

#include <set>

namespace {

// Carries show/hide entries over to the picture that replaces flattened objects. Copying starts
// from the superclass's copy, sets the picture's entry through applyPictureRule and then clears
// the entries of the replaced objects. Merging brings another action's entries into this one: what
// is already here wins, except that a show and a hide of one object join into a toggle. Settings
// are read from the source into optionals and handed on as nullable pointers. Objects are matched
// by UID text, so both sides need the form that stringValue() gives.
struct Pending {
    plat::Ref<KXUID> uid;
    std::optional<plat::Dictionary> show;
    std::optional<plat::Dictionary> hide;
};

// The pointer leads into the optional passed in, so it may be used only while that optional lives
// and is not reset. Absent settings become null.
const plat::Dictionary* orNull(const std::optional<plat::Dictionary>& settings)
{
    return settings ? &*settings : nullptr;
}

// Brings a UID text into the form stringValue() gives, so that texts from callers can be looked up
// in sets built from KXUID objects. Text that is no UID stays as it is.
std::string canonical(const std::string& text)
{
    plat::Ref<KXUID> uid = KXUID::UIDWithString(text);
    return uid ? uid->stringValue() : text;
}

// The picture rule over `source`'s entries for the replaced objects in `byPriority`, its results
// set on `target` for the picture.
void applyPictureRule(KXShowHideObjectAction* target, const KXShowHideObjectAction* source,
    const std::vector<std::string>& byPriority, KXUID* picture)
{
    // At most one of these is filled at a time, because a show that meets a waiting hide, or the
    // reverse, is used up in a toggle at once. The `else if` after the loop relies on this.
    std::optional<Pending> shown, hidden;
    bool decided = false;
    for (const std::string& text : byPriority) {
        // With A shown, B hidden and C toggled, the picture toggles with A's show and B's hide
        // settings, and C is not looked at.
        if (decided) break;
        plat::Ref<KXUID> uid = KXUID::UIDWithString(text);
        if (!uid) continue;
        Pending here { uid, source->showEffectSettingsWithUID(uid.get()),
            source->hideEffectSettingsWithUID(uid.get()) };
        switch (source->actionForObjectWithUID(uid.get())) {
        case KXToggleVisibilityAction:
            target->addObjectUIDActionShowEffectSettingsHideEffectSettings(
                picture, KXToggleVisibilityAction, orNull(here.show), orNull(here.hide));
            decided = true;
            break;
        case KXShowVisibilityAction:
            if (hidden) {
                target->addObjectUIDActionShowEffectSettingsHideEffectSettings(
                    picture, KXToggleVisibilityAction, orNull(here.show), orNull(hidden->hide));
                // The reset has to follow the call, which was given a pointer into `hidden`. Left
                // filled, it would also set the picture to a plain hide after the loop.
                hidden.reset();
                decided = true;
            } else {
                // A later shown object replaces one still waiting: with A shown, B shown and C
                // hidden, the toggle takes B's show settings.
                shown = std::move(here);
            }
            break;
        case KXHideVisibilityAction:
            if (shown) {
                target->addObjectUIDActionShowEffectSettingsHideEffectSettings(
                    picture, KXToggleVisibilityAction, orNull(shown->show), orNull(here.hide));
                shown.reset();
                decided = true;
            } else {
                hidden = std::move(here);
            }
            break;
        default:
            break;
        }
    }
    // With A shown and B toggled, both calls are made: the toggle inside the loop, then this one
    // with A's settings.
    if (shown)
        target->addObjectUIDActionShowEffectSettingsHideEffectSettings(
            picture, KXShowVisibilityAction, orNull(shown->show), orNull(shown->hide));
    else if (hidden)
        target->addObjectUIDActionShowEffectSettingsHideEffectSettings(
            picture, KXHideVisibilityAction, orNull(hidden->show), orNull(hidden->hide));
}

// Keyed by text, so two KXUID instances for the same object count as one.
std::set<std::string> textsOf(const std::vector<plat::Ref<KXUID>>& uids)
{
    std::set<std::string> texts;
    for (const auto& uid : uids) texts.insert(uid->stringValue());
    return texts;
}

} // namespace

// Without a picture, or when the superclass's copy is not a show/hide action, that copy is
// returned as it came. Otherwise `copy` is the same object as `base`, so changes made through it
// are in the returned action.
plat::Ref<KXAction> KXShowHideObjectAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority, KXUID* imageObject) const
{
    plat::Ref<KXAction> base
        = super::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(replaced, byPriority, imageObject);
    auto* copy = plat::objectCast<KXShowHideObjectAction>(base.get());
    if (!copy || !imageObject) return base;
    // The rule reads the entries as they were; the copy loses the replaced objects' own entries.
    applyPictureRule(copy, this, byPriority, imageObject);
    // The picture's UID may itself be in the list; without the isEqual test this loop would clear
    // the entry the rule has just set.
    for (const std::string& text : byPriority)
        if (plat::Ref<KXUID> uid = KXUID::UIDWithString(text); uid && !uid->isEqual(imageObject))
            copy->addObjectUIDActionShowEffectSettingsHideEffectSettings(
                uid.get(), KXNoVisibilityAction, nullptr, nullptr);
    return base;
}

void KXShowHideObjectAction::mergeInShowHideObjectActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    KXShowHideObjectAction* other, const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority,
    KXUID* imageObject)
{
    if (!other || other == this) return;
    plat::Ref<KXShowHideObjectAction> keep(other);
    // These sets record what this action does before the merge. The first two loops below keep
    // them up to date as they add entries, while `all` stays a snapshot for the last loop.
    std::set<std::string> shown = textsOf(objectsToShow()), hidden = textsOf(objectsToHide()),
                          toggled = textsOf(objectsToToggle());
    std::set<std::string> all = shown;
    all.insert(hidden.begin(), hidden.end());
    all.insert(toggled.begin(), toggled.end());
    // An entry this action already has for the picture is kept, and the rule is then not applied.
    if (imageObject && !all.contains(imageObject->stringValue()))
        applyPictureRule(this, other, byPriority, imageObject);
    std::set<std::string> replacedTexts;
    for (const std::string& text : replaced) replacedTexts.insert(canonical(text));
    // Joined in only after the picture check; otherwise a picture that is also listed as replaced
    // would never get its entry.
    all.insert(replacedTexts.begin(), replacedTexts.end());

    for (const auto& uid : other->objectsToShow()) {
        const std::string text = uid->stringValue();
        if (replacedTexts.contains(text) || shown.contains(text) || toggled.contains(text)) continue;
        const std::optional<plat::Dictionary> show = other->showEffectSettingsWithUID(uid.get());
        if (hidden.contains(text)) {
            // The hide settings come from this action and the show settings from the other, so
            // they must be read before the call below rewrites the entry. If this one hides X and
            // the other shows X, X toggles with both.
            const std::optional<plat::Dictionary> hide = hideEffectSettingsWithUID(uid.get());
            addObjectUIDActionShowEffectSettingsHideEffectSettings(
                uid.get(), KXToggleVisibilityAction, orNull(show), orNull(hide));
            // Moving the text to `toggled` makes the hide loop skip this object.
            hidden.erase(text);
            toggled.insert(text);
        } else {
            const std::optional<plat::Dictionary> hide = other->hideEffectSettingsWithUID(uid.get());
            addObjectUIDActionShowEffectSettingsHideEffectSettings(
                uid.get(), KXShowVisibilityAction, orNull(show), orNull(hide));
            shown.insert(text);
        }
    }
    for (const auto& uid : other->objectsToHide()) {
        const std::string text = uid->stringValue();
        if (replacedTexts.contains(text) || hidden.contains(text) || toggled.contains(text)) continue;
        const std::optional<plat::Dictionary> hide = other->hideEffectSettingsWithUID(uid.get());
        if (shown.contains(text)) {
            // The mirror case: this action showed the object, so its own show settings are joined
            // with the other's hide settings.
            const std::optional<plat::Dictionary> show = showEffectSettingsWithUID(uid.get());
            addObjectUIDActionShowEffectSettingsHideEffectSettings(
                uid.get(), KXToggleVisibilityAction, orNull(show), orNull(hide));
            shown.erase(text);
            toggled.insert(text);
        } else {
            const std::optional<plat::Dictionary> show = other->showEffectSettingsWithUID(uid.get());
            addObjectUIDActionShowEffectSettingsHideEffectSettings(
                uid.get(), KXHideVisibilityAction, orNull(show), orNull(hide));
            hidden.insert(text);
        }
    }
    for (const auto& uid : other->objectsToToggle()) {
        // A toggle never changes an object that had an action here before the merge: if this one
        // shows X and the other toggles X, X stays shown.
        if (all.contains(uid->stringValue())) continue;
        const std::optional<plat::Dictionary> show = other->showEffectSettingsWithUID(uid.get());
        const std::optional<plat::Dictionary> hide = other->hideEffectSettingsWithUID(uid.get());
        addObjectUIDActionShowEffectSettingsHideEffectSettings(
            uid.get(), KXToggleVisibilityAction, orNull(show), orNull(hide));
    }
}

// An action of another kind casts to null, on which the merge returns without a change. A null
// `replaced` means no replaced objects; the static empty vector gives the reference something to
// bind to.
void KXShowHideObjectAction::mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(KXAction* other,
    const std::vector<std::string>* replaced, const std::vector<std::string>& byPriority, KXUID* imageObject)
{
    static const std::vector<std::string> none;
    mergeInShowHideObjectActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        plat::objectCast<KXShowHideObjectAction>(other), replaced ? *replaced : none, byPriority, imageObject);
}
