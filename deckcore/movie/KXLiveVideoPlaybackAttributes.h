// What the play-movie action asks of its live-video entries. The entries themselves
// (KXLiveVideoPlaybackItem, deckcore/video) stand above this floor with the live video objects
// they play: they are made by name when a stored action loads, and through the maker their floor
// registers when the library loads when the action is given a live object to play
// (`addPlayableObject`).
//
// An entry names one live video object (of the stack, kept by UID, or one that lives only in the
// entry) and whether it plays over the other objects of the card. Started, it puts the object on
// the action's card when it is not there and starts it with itself as the starter; the video runs
// until the action stops, so an entry never finishes by itself.
#pragma once

#include "deckcore/movie/KXMoviePlaybackItem.h"

#include <optional>
#include <string>

class KXActionExecutionContext;
class KXCard;
class KXNode;
class KXUID;

// The entry's attributes, each announced (kinds 1 and 2) around a change.
class KXLiveObjectUIDAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXPlayMovieActionLiveVideoDeviceIndexAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXLiveObjectAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXLiveVideoNameAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXLiveVideoPlayOverObjectsAttribute : public virtual KXUndoableAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXLiveVideoPlaybackAttributes : public virtual KXAttributes,
                                      public virtual KXPlaybackEnabledAttribute,
                                      public virtual KXLiveObjectUIDAttribute,
                                      public virtual KXPlayMovieActionLiveVideoDeviceIndexAttribute,
                                      public virtual KXLiveObjectAttribute,
                                      public virtual KXLiveVideoNameAttribute,
                                      public virtual KXLiveVideoPlayOverObjectsAttribute {
public:
    QUOR_PROTOCOL_DECL()

    // MARK: What every entry answers

    virtual bool isEnabled() = 0;
    // Announced, not undoable.
    virtual void setEnabled(bool flag) = 0;
    virtual KXUID* objectUID() = 0;
    // The action's card holds no object of the live object's UID, or the one found is on no
    // card or temporary.
    virtual bool isTemporary() = 0;
    // Of the live object (through its geometry); a zero size and the identity without one.
    virtual plat::Size size() = 0;
    virtual void setSize(plat::Size size) = 0;
    virtual plat::AffineTransform affineTransform() = 0;
    virtual void setAffineTransform(const plat::AffineTransform& transform) = 0;
    virtual KXPlaybackItemSupport* playbackItemSupport() = 0;
    // Hands the live object's node support from the old action to the new one.
    virtual void setPlaybackItemSupport(KXPlaybackItemSupport* support) = 0;
    virtual void didConnectToDocument() = 0;
    virtual void willDisconnectFromDocument() = 0;

    // MARK: Live video

    // The UID kept, else the live object's own.
    virtual KXUID* liveObjectUID() = 0;
    // The object to play on `card`: the one prepared for it, the object itself, its group twin on
    // the card, or a new parentless copy; with no card the resolved object.
    virtual KXNode* liveObjectForCard(KXCard* card) = 0;
    // The resolved live object's camera index and name (0 and empty without one); the setters go
    // straight to the object.
    virtual uint32_t liveVideoDeviceIndex() = 0;
    virtual void setLiveVideoDeviceIndex(uint32_t index) = 0;
    virtual std::string liveVideoName() = 0;
    virtual void setLiveVideoName(const std::string& name) = 0;
    virtual bool playOverObjects() = 0;
    // Undoable "Play Over Objects".
    virtual void setPlayOverObjects(bool flag) = 0;
    virtual void playInActionExecutionContext(KXActionExecutionContext* context) = 0;
    virtual void stopPlaying() = 0;

    // MARK: Exchange XML

    virtual bool canBeStoredAsXMLElement() = 0;
    // "liveVideoSettings".
    virtual KXXMLElement XMLElementRepresentationInContext(plat::Object* context) = 0;
    // The element ("objLiveVideo") of the live object when it lives only in the entry, else none.
    virtual std::optional<KXXMLElement> parentlessLiveObjectXMLElementInContext(plat::Object* context) = 0;
};

// The live-video entry the action makes for a live object (enabled by the caller), or null for
// anything else. The live-video floor registers its maker when the library loads; without one
// there is no entry.
using KXLiveVideoPlaybackItemMaker
    = plat::Ref<plat::Object> (*)(plat::Object* liveObject, KXPlaybackItemSupport* action);
void KXSetLiveVideoPlaybackItemMaker(KXLiveVideoPlaybackItemMaker maker);
plat::Ref<plat::Object> KXMakeLiveVideoPlaybackItem(plat::Object* liveObject, KXPlaybackItemSupport* action);

// The entry interface of an object in the action's list, or null.
inline KXLiveVideoPlaybackAttributes* KXLiveVideoPlaybackOf(plat::Object* item)
{
    return dynamic_cast<KXLiveVideoPlaybackAttributes*>(item);
}
