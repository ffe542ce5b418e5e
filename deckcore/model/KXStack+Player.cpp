// The stack's share of playing: the poster card, the suspension of the presentation settings'
// notices, the registry of objects whose player visibility changed, and the temporary objects
// shown on cards while playing.
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardAttributes.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXExtendedPlayableObjectAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/util/undo/KXUndoRegistrationPause.h"

#include <algorithm>
#include <cmath>

// The first child by position; null when the stack is empty or that child is not a card.
KXCard* KXStack::posterCard() const
{
    auto* self = const_cast<KXStack*>(this);
    return self->quorCount() ? plat::objectCast<KXCard>(self->quorChildAtIndex(0)) : nullptr;
}

// MARK: Presentation settings

void KXStack::flushPresentationNotifications()
{
    plat::Ref<KXStack> keep(this);
    // Cleared before the two posts. One pair is sent whether or not a setting changed in the
    // meantime, so observers have to read the settings afresh.
    presentationNotificationsSuspended_ = false;
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXStackPresentationModeAttributes::protocol());
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXStackPresentationModeAttributes::protocol());
}

// MARK: Player visibility

void KXStack::addHiddenInPlayerObject(KXNode* object)
{
    // No check for duplicates; the entry holds a reference, so the object lives on until the
    // visibility is restored, even if it leaves its card.
    if (object) hiddenInPlayerObjects_.emplace_back(object);
}

void KXStack::restoreObjectsVisibility()
{
    // Mode 2 hides what is marked hidden: the stored flags already say what shows.
    if (cardObjectsVisibility() == 2) return;
    plat::Ref<KXStack> keep(this);
    // Walks a copy, because setHiddenInPlayer appends to the member list during the loop and could
    // move its storage.
    const std::vector<plat::Ref<KXNode>> objects = hiddenInPlayerObjects_;
    for (const auto& object : objects)
        if (auto* attributes = plat::query<KXMutableCardObjectAttributes>(object.get()))
            attributes->setHiddenInPlayer(attributes->isHidden());
    // Setting the flags back adds the objects again: those entries go too.
    hiddenInPlayerObjects_.clear();
}

// MARK: Movie times

void KXStack::addCurrentTimeForMovieObject(double time, KXNode* movieObject)
{
    auto* object = plat::query<KXObjectAttributes>(movieObject);
    KXUID* uid = object ? object->quorUID() : nullptr;
    if (!uid) return;
    // The first time recorded wins: 12.5 and then 30 for the same UID keeps 12.5 until a restore
    // drops the entry.
    for (const auto& [held, heldTime] : movieObjectsCurrentTime_)
        if (held->isEqual(uid)) return;
    movieObjectsCurrentTime_.emplace_back(uid, std::isfinite(time) ? float(time) : 0.0f);
}

void KXStack::restoreMovieObjectsCurrentTime()
{
    plat::Ref<KXStack> keep(this);
    const auto entries = movieObjectsCurrentTime_;
    for (const auto& entry : entries) {
        const auto& uid = entry.first;
        KXNode* object = childInTreeWithUID(uid.get());
        auto* playable = plat::query<KXExtendedPlayableObjectAttributes>(object);
        if (playable) playable->setQuorCurrentTime(entry.second);
        // An entry survives only if its object is playing after the set, so the next restore gives
        // that object the same time again.
        if (!playable || !playable->isQuorPlaying())
            std::erase_if(movieObjectsCurrentTime_, [&](const auto& kept) { return kept.first == uid; });
    }
}

// MARK: Temporary objects

void KXStack::registerTemporaryObject(KXNode* object)
{
    if (!object) return;
    // Listed once and held by reference; putting the object on a card is left to the caller.
    if (std::none_of(temporaryObjects_.begin(), temporaryObjects_.end(),
            [object](const plat::Ref<KXNode>& held) { return held.get() == object; }))
        temporaryObjects_.emplace_back(object);
}

void KXStack::unregisterTemporaryObject(KXNode* object)
{
    std::erase_if(temporaryObjects_, [object](const plat::Ref<KXNode>& held) { return held.get() == object; });
}

// The pointers are borrowed: they hold good only while the objects stay registered or are kept
// elsewhere.
std::vector<KXNode*> KXStack::temporaryObjects() const
{
    std::vector<KXNode*> objects;
    objects.reserve(temporaryObjects_.size());
    for (const auto& object : temporaryObjects_) objects.push_back(object.get());
    return objects;
}

void KXStack::removeAllTemporaryObjects()
{
    if (temporaryObjects_.empty()) return;
    plat::Ref<KXStack> keep(this);
    // No undo step is recorded, so undo cannot bring a temporary object back.
    KXUndoRegistrationPause pause(undoManager());
    const std::vector<plat::Ref<KXNode>> objects = temporaryObjects_;
    for (const auto& object : objects)
        if (object->quorParent()) object->removeFromQuorParent();
    temporaryObjects_.clear();
}

void KXStack::removeAllTemporaryObjectsForCard(KXCard* card)
{
    plat::Ref<KXStack> keep(this);
    KXUndoRegistrationPause pause(undoManager());
    const std::vector<plat::Ref<KXNode>> objects = temporaryObjects_;
    for (const auto& object : objects) {
        // Only direct children of the card go; an object nested deeper, or on another card, stays
        // registered.
        if (object->quorParent() != card) continue;
        // Off the list before it leaves the card, while the copied list still holds it alive.
        unregisterTemporaryObject(object.get());
        card->removeQuorChild(object.get());
    }
}
