/*
 * Lets a card object show a picture that it reaches through its node data: the data's current
 * image leads to a media item, and the media item to the platform picture. The setters for the
 * border and for highlight support share one sequence: compare with the stored value, register the
 * way back, announce, write, announce again. Size comes from the object's geometry and is combined
 * with the data's relative rectangle to place the picture. Requests for visualizations are
 * answered with new objects bound to this one, and the hit testers are given the hit-testing
 * interface they work with.
 */
#include "deckcore/model/KXImageObject.h"

#include "deckcore/canvas/KXInteractiveGraphicObject.h"
#include "deckcore/canvas/KXUserObjectHitTesters.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXImage.h"
#include "deckcore/model/KXMutableSnapOptionsNodeUnit.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/node/KXTransparentColorNodeUnit.h"
#include "deckcore/objects/KXMutableClipPathsNodeUnit.h"
#include "deckcore/render/KXObjectVisualizations.h"
#include "deckcore/util/geometry/NSBezierPath+KXCreationFromCGPath.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>

QUOR_DEFINE_PROTOCOL(
    KXImageObjectCropVisualizationInterface, "KXImageObjectCropVisualization", &KXVisualization::protocol())

QUOR_DEFINE_CLASS(KXImageObject, "KXImageObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXImageObject(); });
    c.adopt(KXImageObjectAttributes::protocol());
    c.adopt(KXMediaObject::protocol());
    c.adopt(KXGraphicsDelegate::protocol());
    c.adopt(KXMutableOpacityAttributes::protocol());
    c.adopt(KXEffectPerObjectAttributes::protocol());
    c.adopt(KXImageAttributes::protocol());
    c.adopt(KXBorderAttributes::protocol());
    c.adopt(KXImageCacheAttributes::protocol());
    c.adopt(KXHighlightAttributes::protocol());
})

plat::Dictionary KXImageObject::defaultUnitClassNames() const
{
    // Maps unit roles to class names. The border role is filled by a clip paths unit, so a
    // replacement for it must still answer KXMutableClipPathsAttributes for clipPathsAttributes()
    // to find anything.
    return plat::Dictionary { { KXGeometryUnitRole, "KXGeometryNodeUnit" },
        { KXGeometryBehaviorUnitRole, "KXGeometryBehaviorNodeUnit" }, { KXSizeUnitRole, "KXSizeNodeUnit" },
        { KXResizingBehaviorUnitRole, "KXResizingBehaviorNodeUnit" },
        { "Transition Unit", "KXShowHideTransitionNodeUnit" }, { KXBorderUnitRole, "KXMutableClipPathsNodeUnit" },
        { KXTransparentColorUnitRole, "KXTransparentColorNodeUnit" },
        { KXSnapOptionsUnitRole, "KXMutableSnapOptionsNodeUnit" } };
}

plat::Ref<KXImageObject> KXImageObject::initWithMedia(KXNewMedia* media, plat::Error* error)
{
    // The object gets its class defaults before the media is tried. When the media is refused,
    // this reference is the one dropped on return, and the caller sees only null:
    // initWithMediaError ignores the error argument.
    plat::Ref<KXImageObject> object = KXUserObject::defaultObject<KXImageObject>();
    if (!object || !object->initWithMediaError(media, error)) return nullptr;
    return object;
}

bool KXImageObject::initWithMediaError(KXNewMedia* media, plat::Error*)
{
    if (!media) return false;
    plat::Ref<plat::PlatformImage> picture = media->image();
    KXImageObjectData* data = imageObjectData();
    // All checks stand before the first write, so a refused media item leaves the object as it
    // was.
    if (!picture || !data || !data->originalImage()) return false;
    data->originalImage()->setMedia(media);
    // The object takes the picture's own size. Without mutable geometry the size is left alone and
    // the call still succeeds.
    if (auto* geometry = plat::query<KXMutableGeometryAttributes>(this)) geometry->setSize(picture->size());
    return true;
}

KXNewMedia* KXImageObject::media()
{
    KXImageObjectData* data = imageObjectData();
    KXImage* image = data ? data->currentImage() : nullptr;
    return image ? image->media() : nullptr;
}

bool KXImageObject::hasQuorImage()
{
    // Having media is not enough: an item whose bytes make no picture answers false too.
    KXNewMedia* current = media();
    return current && current->image();
}

void KXImageObject::quorVisualAttributesChanged(KXGraphics*)
{
    // Only the "did" half is announced here, with no "will" before it, unlike in the setters
    // below.
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXImageAttribute::protocol());
}

// MARK: Border

// Each change is one undoable step between its announcements, and the same value again is none.
void KXImageObject::setBordered(bool flag)
{
    KXImageObjectData* data = imageObjectData();
    if (!data || data->isBordered() == flag) return;
    // An observer of the announcements may drop the last outside reference, so this one keeps the
    // object alive until the method returns.
    plat::Ref<KXImageObject> keep(this);
    // The old value is captured before the write. Going from false to true registers
    // setBordered(false); when that runs, the stored flag is true, so it passes the test above and
    // registers the opposite step in turn.
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this, old = data->isBordered()] { setBordered(old); });
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXBorderlessAttribute::protocol());
    data->setBordered(flag);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXBorderlessAttribute::protocol());
}

void KXImageObject::setBorderWidth(float width)
{
    KXImageObjectData* data = imageObjectData();
    // The widths are compared exactly, with no tolerance, so even a tiny difference becomes an
    // undo step of its own.
    if (!data || data->borderWidth() == width) return;
    plat::Ref<KXImageObject> keep(this);
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this, old = data->borderWidth()] { setBorderWidth(old); });
    // The width is announced under KXBorderAttribute, while switching the border on or off uses
    // KXBorderlessAttribute. Listeners that need both must watch both.
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXBorderAttribute::protocol());
    data->setBorderWidth(width);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXBorderAttribute::protocol());
}

void KXImageObject::setBorderColor(plat::Color* color)
{
    KXImageObjectData* data = imageObjectData();
    if (!data) return;
    // The colour read stands for an unset one, so an equal colour changes nothing to be seen.
    plat::Ref<plat::Color> old(data->borderColor());
    // The pointer test also catches null set over null. A null colour over an existing one passes
    // and is recorded as a change.
    if (color == old.get() || (color && old->isEqual(color))) return;
    plat::Ref<KXImageObject> keep(this);
    // The step holds its own reference to the old colour, which may otherwise be freed once the
    // data takes the new one.
    if (plat::UndoManager* undo = undoManager()) undo->registerUndo(this, [this, old] { setBorderColor(old.get()); });
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXBorderAttribute::protocol());
    data->setBorderColor(color);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXBorderAttribute::protocol());
}

bool KXImageObject::isBorderless()
{
    KXImageObjectData* data = imageObjectData();
    // The stored flag has the opposite sense. An object without node data counts as borderless.
    return !data || !data->isBordered();
}

double KXImageObject::borderWidth()
{
    KXImageObjectData* data = imageObjectData();
    // This is the stored width even while the border is switched off, so callers must ask
    // isBorderless() as well.
    return data ? data->borderWidth() : 0;
}

plat::Color* KXImageObject::borderColor()
{
    KXImageObjectData* data = imageObjectData();
    return data ? data->borderColor() : nullptr;
}

// MARK: Highlight

bool KXImageObject::canBeHighlighted()
{
    KXImageObjectData* data = imageObjectData();
    return data && data->canBeHighlighted();
}

// Changes only the stored permission. A highlight already showing is a separate field and stays
// until setHighlightedInInteractiveMode(false).
void KXImageObject::setCanBeHighlighted(bool flag)
{
    KXImageObjectData* data = imageObjectData();
    if (!data || data->canBeHighlighted() == flag) return;
    plat::Ref<KXImageObject> keep(this);
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this, old = data->canBeHighlighted()] { setCanBeHighlighted(old); });
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXHighlightSupportAttribute::protocol());
    data->setCanBeHighlighted(flag);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXHighlightSupportAttribute::protocol());
}

// Setting is a temporary change and clearing its end, so caches made without the highlight
// become valid again when it goes.
void KXImageObject::setHighlightedInInteractiveMode(bool flag)
{
    // Dropping repeats keeps the announcements paired: true, true, false gives one temporary
    // change and one restore.
    if (highlightedInInteractiveMode_ == flag) return;
    plat::Ref<KXImageObject> keep(this);
    notifyChangeOfAttributeWithUserInfo(
        flag ? KXAttributeWillChangeTemporarily : KXAttributeWillRestore, &KXInteractiveHighlightAttribute::protocol());
    highlightedInInteractiveMode_ = flag;
    notifyChangeOfAttributeWithUserInfo(
        flag ? KXAttributeDidChangeTemporarily : KXAttributeDidRestore, &KXInteractiveHighlightAttribute::protocol());
}

// MARK: Picture

plat::PlatformImage* KXImageObject::image()
{
    // The media item keeps the picture it makes; the object keeps it too, for a media item that
    // makes a new one each time.
    KXNewMedia* current = media();
    // The pointer handed out is borrowed. The next call, including the one made by
    // isImageComposite(), replaces picture_ and may free the earlier picture, so a caller that
    // needs it longer must hold a reference.
    picture_ = current ? current->image() : nullptr;
    return picture_.get();
}

plat::Rect KXImageObject::relativeImageRect()
{
    KXImageObjectData* data = imageObjectData();
    return data ? data->relativeImageRect() : plat::Rect { 0, 0, 1, 1 };
}

// Scales the relative rectangle by the object's size, giving object coordinates. With a size of
// 200 by 100 and a relative rectangle of 0.25, 0, 0.5, 1, the result is 50, 0, 100, 100.
plat::Rect KXImageObject::imageRect()
{
    auto* geometry = plat::query<KXGeometryAttributes>(this);
    const plat::Size size = geometry ? geometry->size() : plat::Size();
    KXImageObjectData* data = imageObjectData();
    const plat::Rect relative = data ? data->relativeImageRect() : plat::Rect { 0, 0, 1, 1 };
    return { relative.origin.x * size.width, relative.origin.y * size.height, relative.size.width * size.width,
        relative.size.height * size.height };
}

bool KXImageObject::isImageComposite()
{
    plat::PlatformImage* picture = image();
    if (!picture) return false;
    // One representation that has alpha and is not marked opaque is enough. An alpha channel on an
    // opaque representation does not count.
    for (const auto& rep : picture->representations())
        if (rep->hasAlpha() && !rep->isOpaque()) return true;
    return false;
}

KXMutableClipPathsAttributes* KXImageObject::clipPathsAttributes()
{
    // The class does not implement this interface itself, so the lookup goes through
    // queryQuorInterface to whatever answers for the object.
    return plat::query<KXMutableClipPathsAttributes>(queryQuorInterface(KXMutableClipPathsAttributes::protocol()));
}

// MARK: Visualizations

plat::Object* KXImageObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    auto matches = [&](std::initializer_list<const plat::Protocol*> list) {
        for (const plat::Protocol* p : list)
            if (KXProtocolsEqual(&interface, p)) return true;
        return false;
    };
    // The plain, editor and palette interfaces share one visualization class. The interface asked
    // for is passed along, so the instance can still tell them apart.
    if (matches({ &KXVisualization::protocol(), &KXEditorVisualization::protocol(),
            &KXObjectListPaletteVisualization::protocol() }))
        return plat::autoreleased(plat::make<KXImageObjectVisualization>(this, &interface));
    if (matches({ &KXPlayerVisualization::protocol() }))
        return plat::autoreleased(plat::make<KXImageObjectPlayerVisualization>(this, &interface));
    if (matches({ &KXHitTestingVisualization::protocol(), &KXPlayerHitTestingVisualization::protocol(),
            &KXEditorHitTestingVisualization::protocol() }))
        return plat::autoreleased(plat::make<KXHitTestingImageObjectVisualization>(this, &interface));
    if (matches({ &KXImageObjectCropVisualizationInterface::protocol() }))
        return plat::autoreleased(plat::make<KXImageObjectCropVisualization>(this, &interface));
    // Whatever is not matched above goes to the base class, so a new picture interface needs its
    // own test before this line.
    return KXShadowedObject::queryNewQuorInterface(interface);
}

plat::Dictionary KXImageObject::attributeToNotificationMapForCodingOperation(const std::string& operation)
{
    plat::Dictionary map = KXShadowedObject::attributeToNotificationMapForCodingOperation(operation);
    // Opacity comes from KXCardObjectOpacity, not from the KXShadowedObject base, so its entries
    // are added to the base's map here.
    addOpacityToNotificationMap(map);
    return map;
}

std::vector<plat::Ref<KXUID>> KXImageObject::ownedMediaUIDs()
{
    std::vector<plat::Ref<KXUID>> uids = KXShadowedObject::ownedMediaUIDs();
    if (KXImageObjectData* data = imageObjectData())
        for (KXImage* image : { data->originalImage(), data->effectedImage() })
            if (image)
                for (auto& uid : image->ownedMediaUIDs()) uids.push_back(std::move(uid));
    return uids;
}

// MARK: Hit testers

plat::Object* KXImageObject::queryDefaultHitTester()
{
    // The three testers differ only in the interface they name. queryNewQuorInterface answers each
    // of these with KXHitTestingImageObjectVisualization, made for that interface.
    return plat::autoreleased(plat::make<KXVisualHitTester>(this, &KXHitTestingVisualization::protocol()));
}

plat::Object* KXImageObject::queryInteractiveHitTester()
{
    return plat::autoreleased(plat::make<KXVisualHitTester>(this, &KXPlayerHitTestingVisualization::protocol()));
}

plat::Object* KXImageObject::queryEditorHitTester()
{
    return plat::autoreleased(plat::make<KXVisualHitTester>(this, &KXEditorHitTestingVisualization::protocol()));
}

// MARK: The player's item

plat::Object* KXImageObject::queryInteractivePlayerItem()
{
    return plat::autoreleased(plat::make<KXInteractiveGraphicObject>(this));
}

// MARK: Media, clip paths and the image rectangle
// The undoable picture changes, the initial clip paths, the image rectangle with the clip paths
// following it and resizing to the card come with the image kind; until then they change nothing.

bool KXImageObject::canCreateImageFromMedia(KXNewMedia* media) { return media && media->image(); }

void KXImageObject::setMedia(KXNewMedia*) { }

KXImage* KXImageObject::quorImageObject()
{
    KXImageObjectData* data = imageObjectData();
    // The same source as media(), so the two agree on which picture is current.
    return data ? data->currentImage() : nullptr;
}

void KXImageObject::setQuorImageObject(KXImage*) { }

KXNewMedia* KXImageObject::quorEffectedMedia()
{
    KXImageObjectData* data = imageObjectData();
    // Unlike media(), this does not fall back to the original picture: null means there is no
    // effected picture or it has no media.
    return data && data->effectedImage() ? data->effectedImage()->media() : nullptr;
}

void KXImageObject::setQuorEffectedMediaRefreshName(KXNewMedia*, bool) { }
void KXImageObject::setupInitialClipPaths() { }

bool KXImageObject::canRestoreToInitialClipPaths()
{
    KXImageObjectData* data = imageObjectData();
    return data && data->canRestoreToInitialClipPaths();
}

void KXImageObject::setCurrentClipPathsAreInitial(bool) { }
void KXImageObject::dropInitialClipPaths() { }
void KXImageObject::setRelativeImageRectUpdateClipPaths(plat::Rect, bool) { }
void KXImageObject::setImageRectUpdateClipPaths(plat::Rect, bool) { }
void KXImageObject::resizeWithMode(int32_t) { }
void KXImageObject::setShouldUseCurrentMediaAsLegacyCroppedImageMedia(bool) { }

plat::Size KXImageObject::defaultSize()
{
    KXNewMedia* current = media();
    // The picture is held locally while its size is read. Going around image() leaves picture_,
    // and any pointer already handed out from it, untouched.
    plat::Ref<plat::PlatformImage> picture = current ? current->image() : nullptr;
    return picture ? picture->size() : plat::Size { 320, 240 };
}
