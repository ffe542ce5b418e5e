// What others ask of the picture objects: whether the picture their media names was found (a card
// after reading them), the picture as the object shows it with its place in the object (the
// drawing of the object's current look, KXCurrentImageDrawing), and the operations of the crop
// applier, the editors and the player on a picture: its media and effected media, the image
// rectangle with the clip paths following it, the initial clip paths, resizing to the card and
// the cached rendering. The image object answers it.
//
// Coordinates: object coordinates (the frame, origin at its corner), relative coordinates (the
// unit square of the frame, y downwards) and image-relative ones (the unit square of the image
// rectangle). The defaults below answer for an object without a picture and do nothing.
#pragma once

#include "deckcore/node/KXAttribute.h"
#include "deckcore/node/KXAttributes.h"
#include "platform/runtime/Geometry.h"

#include <cstdint>

namespace plat {
class PlatformImage;
}
class KXImage;
class KXNewMedia;

class KXImageObjectAttributes : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // False when the object names a picture that could not be found.
    virtual bool hasQuorImage() = 0;
    // The cached picture (border and transparent colour applied) while the image cache is
    // enabled, else the current picture; null without one.
    virtual plat::PlatformImage* image() { return nullptr; }
    // The picture's rectangle relative to the object's bounds (the unit rectangle: all of it).
    virtual plat::Rect relativeImageRect() { return { 0, 0, 1, 1 }; }

    // MARK: Media
    // The media of the current picture (the effected one when there is one); null without.
    virtual KXNewMedia* media() { return nullptr; }
    // The current picture value; undoable "Insert Image".
    virtual KXImage* quorImageObject() { return nullptr; }
    virtual void setQuorImageObject(KXImage*) { }
    // The picture with an effect or crop baked in; undoable, `refreshName` renames the object
    // after the new media.
    virtual KXNewMedia* quorEffectedMedia() { return nullptr; }
    virtual void setQuorEffectedMediaRefreshName(KXNewMedia*, bool) { }

    // MARK: Clip paths and image rectangle
    // The clip paths of a new picture become the initial ones (image-relative, kept in the data).
    virtual void setupInitialClipPaths() { }
    virtual bool canRestoreToInitialClipPaths() { return false; }
    virtual void setCurrentClipPathsAreInitial(bool) { }
    virtual void dropInitialClipPaths() { }
    // Undoable; with `updateClipPaths` the clip paths follow the picture.
    virtual void setRelativeImageRectUpdateClipPaths(plat::Rect, bool) { }
    // The same in object coordinates.
    virtual void setImageRectUpdateClipPaths(plat::Rect, bool) { }
    // 1–4 fit the object to its card in one of four ways (4: a smaller object is kept, a wider
    // one fitted about its centre); other modes, and sizes or cards that are not positive and
    // finite, change nothing.
    virtual void resizeWithMode(int32_t) { }
    virtual void setShouldUseCurrentMediaAsLegacyCroppedImageMedia(bool) { }
    // Whether a media optimiser would have to redo its work (set by every change of the picture,
    // its rectangle, effect or geometry).
    virtual bool canBeOptimized() { return false; }
    virtual void setCanBeOptimized(bool) { }

    // MARK: Cached rendering (picture, border and transparent colour in one bitmap)
    virtual bool isEnabledCacheImage() { return false; }
    virtual void setEnabledCacheImage(bool) { }
    virtual void setEnabledCacheImageForAllGroupObjectsSetUpUndoManager(bool, bool) { }
    // After a resize: rebuilds the cache of the object (and of its group's objects only, with
    // `groupObjectsOnly`) when it is in use.
    virtual void forceRecacheIfNeededForGroupObjectsOnly(bool) { }
    // Whether cropping must draw the border itself (the cache holds it).
    virtual bool needDisableBorderForCropping() { return false; }
};

// Announced (will, then did) when the object's current picture value is replaced.
class KXImageObjectAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

// Announced when the picture with an effect or crop baked in changes.
class KXEffectedMediaAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

// Announced when the picture's rectangle relative to the object's bounds changes.
class KXRelativeImageRectAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

// Announced when the initial clip paths (the outline a crop can be undone to) change.
class KXInitialClipPathsAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
