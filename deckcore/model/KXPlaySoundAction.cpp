/*
 * Keeps the sounds of an action and makes adding and removing them undoable. An item names its
 * media by UID and asks the shared accessor for it on each call of media(). The action retains its
 * items, while an item points back weakly at its owner, which setSounds and addSound set and
 * removeSound clears. The stored form comes in through setSounds without undo.
 */
#include "deckcore/model/KXPlaySoundAction.h"

#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "platform/foundation/UndoManager.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXSoundItem, "KXSoundItem", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.key<KXSoundItem>(
        "mediaUID", [](const KXSoundItem& s) { return plat::Value(s.mediaUID()); },
        [](KXSoundItem& s, const plat::Value& value) { s.setMediaUID(value.asObject<KXUID>()); });
    c.key<KXSoundItem>(
        "enabled", [](const KXSoundItem& s) { return s.isEnabled(); },
        [](KXSoundItem& s, bool flag) { s.setEnabled(flag); });
    c.key<KXSoundItem>(
        "playCount", [](const KXSoundItem& s) { return s.playCount(); },
        [](KXSoundItem& s, int64_t count) { s.setPlayCount(count); });
    c.key<KXSoundItem>(
        "synchronous", [](const KXSoundItem& s) { return s.isSynchronous(); },
        [](KXSoundItem& s, bool flag) { s.setSynchronous(flag); });
})

QUOR_DEFINE_PROTOCOL(KXPlaySoundActionAttributes, "KXPlaySoundActionAttributes")

QUOR_DEFINE_CLASS(KXPlaySoundAction, "KXPlaySoundAction", [](plat::Class& c) {
    c.adopt(KXMergeableAction::protocol());
    c.adopt(KXPlaySoundActionAttributes::protocol());
    c.key<KXPlaySoundAction>(
        "sounds",
        [](const KXPlaySoundAction& a) {
            plat::Array sounds;
            for (const auto& sound : a.sounds()) sounds.emplace_back(sound);
            // An empty list is answered as null, not as an empty array; the list of stored keys
            // leaves "sounds" out in the same case.
            return sounds.empty() ? plat::Value() : plat::Value(std::move(sounds));
        },
        [](KXPlaySoundAction& a, const plat::Value& value) {
            std::vector<plat::Ref<KXSoundItem>> sounds;
            // Entries that are not sound items are dropped here, because setSounds calls each
            // entry without a null test.
            if (value.isArray())
                for (const plat::Value& item : value.asArray())
                    if (auto* sound = item.asObject<KXSoundItem>()) sounds.emplace_back(sound);
            a.setSounds(std::move(sounds));
        });
})

// MARK: Sound items

plat::Ref<KXSoundItem> KXSoundItem::initWithMediaUIDAndApplyOptionsFromSound(KXUID* mediaUID, KXMovie*)
{
    auto item = plat::make<KXSoundItem>();
    item->uid_ = KXUID::UID();
    item->mediaUID_ = mediaUID;
    return item;
}

KXUID* KXSoundItem::UID()
{
    // An item from the default constructor gets its UID on the first call and keeps it from then
    // on.
    if (!uid_) uid_ = KXUID::UID();
    return uid_.get();
}

plat::Ref<KXNewMedia> KXSoundItem::media() const
{
    if (!mediaUID_) return nullptr;
    return KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(mediaUID_.get());
}

void KXSoundItem::copyAttributesFromSoundItem(const KXSoundItem* other)
{
    // The UID, the media UID and the owner stay as they are, so only the settings pass over.
    if (!other) return;
    enabled_ = other->enabled_;
    playCount_ = other->playCount_;
    synchronous_ = other->synchronous_;
}

// MARK: The action

void KXPlaySoundAction::setSounds(std::vector<plat::Ref<KXSoundItem>> sounds)
{
    sounds_ = std::move(sounds);
    for (const auto& sound : sounds_) sound->setOwner(this);
}

void KXPlaySoundAction::addSound(KXSoundItem* item)
{
    if (!item || item->owner() == this) return;
    // The owner test alone is not enough: setOwner is public, so an item still in the list may
    // name another owner.
    if (std::any_of(sounds_.begin(), sounds_.end(), [&](const auto& held) { return held.get() == item; })) return;
    plat::Ref<KXSoundItem> added(item);
    if (plat::UndoManager* undo = undoManager()) {
        undo->registerUndo(this, [this, added] { removeSound(added.get()); });
        undo->setActionName(KXLocalizedUndoActionName("Add Sound"));
    }
    item->setOwner(this);
    item->setEnabled(true);
    sounds_.push_back(added);
}

void KXPlaySoundAction::removeSound(KXSoundItem* item)
{
    auto at = std::find_if(sounds_.begin(), sounds_.end(), [&](const auto& held) { return held.get() == item; });
    if (at == sounds_.end()) return;
    // The list may hold the last reference, so the item is retained before it is erased.
    plat::Ref<KXSoundItem> removed(item);
    const size_t index = size_t(at - sounds_.begin());
    sounds_.erase(at);
    // An item that another action has taken over meanwhile keeps its new owner.
    if (item->owner() == this) item->setOwner(nullptr);
    if (plat::UndoManager* undo = undoManager()) {
        // Undo puts the item back directly, because addSound would append it and switch it on. It
        // therefore registers its own redo step.
        undo->registerUndo(this, [this, removed, index] {
            if (plat::UndoManager* redo = undoManager()) {
                redo->registerUndo(this, [this, removed] { removeSound(removed.get()); });
                redo->setActionName(KXLocalizedUndoActionName("Remove Sound"));
            }
            // With A, B, C, removing B records index 1 and undo inserts it there again. If the
            // list has become shorter than the index, the item goes to the end.
            sounds_.insert(sounds_.begin() + std::ptrdiff_t(std::min(index, sounds_.size())), removed);
            removed->setOwner(this);
        });
        undo->setActionName(KXLocalizedUndoActionName("Remove Sound"));
    }
}

std::vector<std::string> KXPlaySoundAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXAction::keysForExtraStoringWithCodingContext(context);
    if (!sounds_.empty()) keys.push_back(extraKeyForCollection("sounds"));
    return keys;
}
