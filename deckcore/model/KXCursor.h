// The system's cursor value: a platform cursor (picture and hot spot) with the name it is
// registered under and the media item that carries its picture for storing and export. Card
// objects and card groups hold one; canvas layers answer one for a point and views show it with
// `set`, which goes through the one KXCursorSynchronizer so that showing the cursor already
// shown costs no toolkit call.
//
// Named cursors come from one registry: the three standard names below resolve to the shared
// cursors, other names to the descriptions of the "CursorTypes" property list (a picture by name
// and a hot spot). A name found once is remembered, and the cursor takes that name.
//
// Hiding is counted here for the views: each `hideCursorIfNeeded` is one platform hide request,
// and one `unhideCursorIfNeeded` matches every request outstanding.
//
// Stored as a dictionary of its own: "imageData" (the picture as TIFF), "hotSpot" (point text),
// "imageUID" (the picture's media item, looked up in the shared media accessor on loading) and
// "name" when it has one. Main thread only.
#pragma once

#include "deckcore/media/KXNewMedia.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"
#include "platform/ui/Cursor.h"

#include <map>
#include <string>
#include <vector>

// Registry names of the shared cursors.
inline constexpr const char* KXDefaultCursor = "KXDefaultCursor";
inline constexpr const char* KXIBeamCursor = "KXIBeamCursor";
inline constexpr const char* KXPointingHandCursor = "KXPointingHandCursor";
// Keys of a cursor's description in the cursor-types list, and the list's resource name.
inline constexpr const char* KXCursorDictionaryHotSpotKey = "hotSpot";
inline constexpr const char* KXCursorDictionaryImageFileKey = "CursorImageFileName";
inline constexpr const char* KXCursorTypesExtraDictionary = "CursorTypes.plist";

class KXCursor : public plat::Object {
    QUOR_OBJECT(KXCursor, plat::Object)
public:
    // The platform arrow; what creation by class (loading) starts from.
    KXCursor();

    // MARK: Making
    // A new cursor of the picture with the hot spot (in the picture's points from its upper-left
    // corner); no name, no media. A null picture gives a cursor without a picture (the arrow
    // shows).
    static plat::Ref<KXCursor> initWithImageHotSpot(plat::PlatformImage* image, plat::Point hotSpot);
    // Wraps the platform cursor (the arrow for null).
    static plat::Ref<KXCursor> initWithCursor(plat::Cursor* cursor);
    // The first frame with the hot spot: cursors are not animated. Null without frames.
    static plat::Ref<KXCursor> cursorWithFramesChangeDelaysHotSpot(
        const std::vector<plat::Ref<plat::PlatformImage>>& frames, const std::vector<double>& delays,
        plat::Point hotSpot);

    // MARK: The registry
    // The cursor registered under the name, resolved and registered on first use; null (and not
    // remembered) when the name cannot be resolved.
    static KXCursor* cursorNamed(const std::string& name);
    // A cursor for the name, without the registry: the standard names give the shared cursors,
    // other names a new cursor of their description; null without one.
    static plat::Ref<KXCursor> loadedCursorWithName(const std::string& name);
    // The cursor-types list (read once; empty when it cannot be read).
    static const plat::Value& cursorsDescription();
    static const std::map<std::string, plat::Ref<KXCursor>>& registeredCursorsByName();

    // MARK: Shared cursors (made on first use, never freed)
    static KXCursor* defaultCursor();
    static KXCursor* textCursor();
    static KXCursor* actionCursor();
    static KXCursor* microphoneCursor();
    static KXCursor* draggableCursor();
    static KXCursor* draggingCursor();
    static KXCursor* disappearingCursor();
    // The player's default: actionCursor itself.
    static KXCursor* defaultPlayerCursor();

    // MARK: Visibility (process-wide)
    // One platform hide request, every call (requests nest in the platform).
    static void hideCursorIfNeeded();
    // Matches every hide request outstanding, one platform unhide each; nothing when none is.
    static void unhideCursorIfNeeded();
    static bool isHidden();
    // The shared synchronizer's clearCursor and resetCursor.
    static void clearCursor();
    static void resetCursor();

    // MARK: The value
    // Shows this cursor (through the shared synchronizer).
    void set();
    plat::Cursor* cursor() const { return cursor_.get(); }
    void setCursor(plat::Cursor* cursor);
    const std::string& name() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    KXNewMedia* imageMedia() const { return imageMedia_.get(); }
    // Kept when the new item is equal to the present one.
    void setImageMedia(KXNewMedia* media);
    // The picture, or null for a standard shape.
    plat::PlatformImage* image() const;
    plat::Point hotSpot() const;
    // Nothing changes for the very picture and hot spot it has; else a new platform cursor.
    void setImageHotSpot(plat::PlatformImage* image, plat::Point hotSpot);

    // Equal platform cursors and equal names.
    bool isEqual(const plat::Object* other) const override;

    // MARK: Stored form
    plat::Value extraDictionaryRepresentation() const;
    // The cursor of a stored dictionary; null, with the reason logged, for one that cannot make a
    // cursor (a picture that does not decode, a hot spot that is not point text or lies outside
    // the picture).
    static plat::Ref<KXCursor> cursorWithExtraDictionary(const plat::Value& stored);

protected:
    ~KXCursor() override = default;

private:
    plat::Ref<plat::Cursor> cursor_;
    std::string name_;
    plat::Ref<KXNewMedia> imageMedia_;
    // The picture the platform cursor was made from, so that `image` answers the same object;
    // made from the platform cursor's pixels when it was given one directly.
    mutable plat::Ref<plat::PlatformImage> image_;
};

// The single owner of the cursor shown: the platform cursor changes only when it really does.
class KXCursorSynchronizer : public plat::Object {
    QUOR_OBJECT(KXCursorSynchronizer, plat::Object)
public:
    static KXCursorSynchronizer* sharedInstance();

    KXCursor* currentCursor() const { return currentCursor_.get(); }
    // Makes the cursor current; sets its platform cursor when the platform shows another one.
    void setCursor(KXCursor* cursor);
    // Sets the current cursor's platform cursor again, whatever the platform shows.
    void resetCursor();
    // Shows the platform arrow; the current cursor is kept, so setting it again restores it.
    void clearCursor();

    KXCursorSynchronizer() = default;

protected:
    ~KXCursorSynchronizer() override = default;

private:
    plat::Ref<KXCursor> currentCursor_;
};
