/*
 * Implements a picture object on a card: its media, border, highlight, the rectangle the picture
 * takes in its frame, and the paths that clip it. Values live in the node data and in units;
 * setters such as setBordered compare with the stored value, then go through undoableChange, which
 * registers the undo and announces the change around the write. New media arrives through setMedia
 * or a media's change notification, and both end in KXImageObject_setMedia. The object observes
 * its own attributes from didInitializeNode until lastRelease. Loading turns older border paths
 * into clip paths; storing writes one back just for the length of the call.
 */
#include "deckcore/pictures/KXImageObject.h"

#include "deckcore/canvas/KXInteractiveObjectKinds.h"
#include "deckcore/canvas/KXUserObjectHitTesters.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXEffectSourceAttributes.h"
#include "deckcore/model/KXImage.h"
#include "deckcore/model/KXMovieObjectAttributes.h"
#include "deckcore/model/KXMutableSnapOptionsNodeUnit.h"
#include "deckcore/model/KXObjectDataSupport.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/node/KXTransparentColorAttributes.h"
#include "deckcore/node/KXTransparentColorNodeUnit.h"
#include "deckcore/pictures/KXImageCropApplier.h"
#include "deckcore/pictures/KXInteractiveGraphicObject.h"
#include "deckcore/pictures/KXMutableClipPathsNodeUnit.h"
#include "deckcore/pictures/KXPictureObjectVisualizations.h"
#include "deckcore/text/KXHeadlineObject.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/geometry/KXAffineTransform.h"
#include "deckcore/util/geometry/NSBezierPath+KXCreationFromCGPath.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/ImageFileTypes.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <cmath>

namespace {

// With Option a picture is dragged out of the player.
[[maybe_unused]] const bool pictureItemQuestionInstalled = [] {
    // An item counts as a picture when it answers to KXImageObjectAttributes, whatever its class.
    // The question is installed while statics are initialised, so no object has to exist first.
    KXSetPictureItemQuestion([](plat::Object* item) { return plat::query<KXImageObjectAttributes>(item) != nullptr; });
    return true;
}();

} // namespace

QUOR_DEFINE_PROTOCOL(
    KXImageObjectCropVisualizationInterface, "KXImageObjectCropVisualization", &KXVisualization::protocol())

QUOR_DEFINE_CLASS(KXImageObject, "KXImageObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXImageObject(); });
    c.adopt(KXGeometryBehaviorSubattributes::protocol());
    c.adopt(KXResizingBehaviorSubattributes::protocol());
    c.adopt(KXImageObjectAttributes::protocol());
    c.adopt(KXMediaObject::protocol());
    c.adopt(KXGraphicsDelegate::protocol());
    c.adopt(KXMutableOpacityAttributes::protocol());
    c.adopt(KXEffectPerObjectAttributes::protocol());
    c.adopt(KXImageAttributes::protocol());
    c.adopt(KXBorderAttributes::protocol());
    c.adopt(KXImageCacheAttributes::protocol());
    c.adopt(KXHighlightAttributes::protocol());
    c.adopt(KXTransparentColorCachedImageAttribute::protocol());
    // These selector names must match the strings given to plat::Sel in didInitializeNode, since
    // the observers are registered there by name and not by function.
    c.method("imageGeometryDidChange:", &KXImageObject::imageGeometryDidChange);
    c.method("imageTransparentAttributeDidChange:", &KXImageObject::imageTransparentAttributeDidChange);
    c.method("effectAttributeDidChange:", &KXImageObject::effectAttributeDidChange);
})

namespace {
// Shared by the three observers the object registers on itself in didInitializeNode.
constexpr float kObserverPriority = 0.75f;
// Takes in finished, temporary and restored changes. The matching "will" notifications are left
// out, so the observers run when the new value is already in place.
constexpr uint32_t kDidChanges = KXAttributeDidChange | KXAttributeDidChangeTemporarily | KXAttributeDidRestore;
constexpr int64_t kCorruptFileErrorCode = 259;

// Two nulls count as the same media, and a null against a media does not. Setters use this to
// return early, so clearing what is already clear registers no undo step.
bool sameMedia(KXNewMedia* a, KXNewMedia* b) { return a == b || (a && b && a->isEqual(b)); }

// Comparing with 0 alone would let infinity through; NaN already fails the comparison.
bool positiveFinite(double value) { return std::isfinite(value) && value > 0; }

// Fuzzy equality of border widths: within 0.0005 of the larger magnitude (1 for 0).
bool fuzzyEqual(double a, double b)
{
    // A zero is given the magnitude 1, so that it has a tolerance at all: 0 and 0.0004 are equal,
    // because the limit is 0.0005 * 1. For 2 and 2.0009 the limit is about 0.001, so they are
    // equal too, while 0.0001 and 0.0002 differ, their limit being 0.0000001.
    const double ma = a == 0 ? 1 : std::fabs(a), mb = b == 0 ? 1 : std::fabs(b);
    return std::fabs(a - b) <= 0.0005 * std::max(ma, mb);
}

// The search starts at the parent and stops at the nearest stack. Without a stack above the node
// the result is an empty size, which resizeWithMode refuses to fit to.
plat::Size cardSizeOf(KXNode* node)
{
    for (KXNode* ancestor = node ? node->quorParent() : nullptr; ancestor; ancestor = ancestor->quorParent())
        if (auto* stack = plat::objectCast<KXStack>(ancestor)) return stack->quorCardSize();
    return {};
}
} // namespace

// Maps each role to the class name of the unit that fills it. The clip paths sit under the border
// role, which is why convertAdvanceReleaseFormatClipPathsIfNeeded casts the unit of
// KXBorderUnitRole to the clip paths class.
plat::Dictionary KXImageObject::defaultUnitClassNames() const
{
    return plat::Dictionary { { KXGeometryUnitRole, "KXGeometryNodeUnit" },
        { KXGeometryBehaviorUnitRole, "KXGeometryBehaviorNodeUnit" }, { KXSizeUnitRole, "KXSizeNodeUnit" },
        { KXResizingBehaviorUnitRole, "KXResizingBehaviorNodeUnit" },
        { "Transition Unit", "KXShowHideTransitionNodeUnit" }, { KXBorderUnitRole, "KXMutableClipPathsNodeUnit" },
        { KXTransparentColorUnitRole, "KXTransparentColorNodeUnit" },
        { KXSnapOptionsUnitRole, "KXMutableSnapOptionsNodeUnit" } };
}

// Returns null when the media is missing, of a type that is not accepted, or has no picture. The
// error is filled in the last case alone, so a caller must test the result and not the error.
plat::Ref<KXImageObject> KXImageObject::initWithMedia(KXNewMedia* media, plat::Error* error)
{
    plat::Ref<KXImageObject> object = KXUserObject::defaultObject<KXImageObject>();
    if (!object || !object->initWithMediaError(media, error)) return nullptr;
    return object;
}

// Reads through the current image of the data, whereas KXImageObject_setMedia writes to the
// original image and setEffectedMediaRefreshName to the effected one. Null when the data or its
// current image is missing.
KXNewMedia* KXImageObject::media()
{
    KXImageObjectData* data = imageObjectData();
    KXImage* image = data ? data->currentImage() : nullptr;
    return image ? image->media() : nullptr;
}

bool KXImageObject::hasQuorImage()
{
    KXNewMedia* current = media();
    return current && current->image();
}

// A name is derived from the media just when the object has none, so an existing name survives.
// Media and opacity are announced in one notification, with no "will" notification before it.
void KXImageObject::quorVisualAttributesChanged(KXGraphics*)
{
    if (quorName().empty()) userObjectNameBaseTemplateDidChange();
    auto attributes = plat::make<NSEProtocolSet>(
        NSEProtocolList { &KXMediaAttribute::protocol(), &KXOpacityAttribute::protocol() });
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeDidChange, attributes.get());
}

// MARK: Border

bool KXImageObject::isBordered()
{
    KXImageObjectData* data = imageObjectData();
    return data && data->isBordered();
}

// The undo value can be the plain opposite of the flag, since the guard has already ruled out an
// equal one. The border path is set up before the flag is stored, so the border is not switched on
// before its outline has been prepared.
void KXImageObject::setBordered(bool flag)
{
    KXImageObjectData* data = imageObjectData();
    if (!data || data->isBordered() == flag) return;
    undoableChange(
        KXBorderlessAttribute::protocol(), "Change Image Bordered", [this, old = !flag] { setBordered(old); },
        [this, data, flag] {
            if (flag) setupBorderPathIfNeeded();
            data->setBordered(flag);
        });
}

// Existing clip paths are kept as they are; the applier is asked for an outline just when there
// are none. Without that check, switching the border on would replace a crop.
void KXImageObject::setupBorderPathIfNeeded()
{
    KXMutableClipPathsAttributes* clip = clipPathsAttributes();
    if (!clip || !clip->clipPaths().empty()) return;
    if (plat::Ref<KXImageCropApplier> applier = KXImageCropApplier::cropApplierForImageObject(this))
        applier->updateCurrentBorderPath();
}

void KXImageObject::setBorderWidth(float width)
{
    KXImageObjectData* data = imageObjectData();
    if (!data || data->borderWidth() == width) return;
    undoableChange(
        KXBorderAttribute::protocol(), "Change Image Border Width",
        [this, old = data->borderWidth()] { setBorderWidth(old); }, [data, width] { data->setBorderWidth(width); });
}

// A null colour goes through as a change when a colour is set now, and is ignored when there is
// none.
void KXImageObject::setBorderColor(plat::Color* color)
{
    KXImageObjectData* data = imageObjectData();
    if (!data) return;
    // The colour read stands for an unset one, so an equal colour changes nothing to be seen.
    plat::Ref<plat::Color> old(data->borderColor());
    if (color == old.get() || (color && old->isEqual(color))) return;
    // The "will" notification runs before the colour is stored, so the step holds its own
    // reference and does not depend on the caller's pointer staying valid through the observers.
    plat::Ref<plat::Color> held(color);
    undoableChange(
        KXBorderAttribute::protocol(), "Change Image Border Color", [this, old] { setBorderColor(old.get()); },
        [data, held] { data->setBorderColor(held.get()); });
}

// The opposite of isBordered also without node data: that one then gives false and this one true.
bool KXImageObject::isBorderless()
{
    KXImageObjectData* data = imageObjectData();
    return !data || !data->isBordered();
}

double KXImageObject::borderWidth()
{
    KXImageObjectData* data = imageObjectData();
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

void KXImageObject::setCanBeHighlighted(bool flag)
{
    KXImageObjectData* data = imageObjectData();
    if (!data || data->canBeHighlighted() == flag) return;
    undoableChange(
        KXHighlightSupportAttribute::protocol(), "Toggle Image Highlight",
        [this, old = !flag] { setCanBeHighlighted(old); }, [data, flag] { data->setCanBeHighlighted(flag); });
}

// Setting is a temporary change and clearing its end, so caches made without the highlight
// become valid again when it goes.
void KXImageObject::setHighlightedInInteractiveMode(bool flag)
{
    // The early return keeps the "will" and "did" notifications in pairs: setting true twice
    // begins one temporary change, and a single false ends it. The state is held in the object and
    // registers no undo.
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
    // An enabled cache that has no picture yet is not an error; the call falls through to the
    // media's own picture.
    if (isEnabledCacheImage())
        if (plat::PlatformImage* cached = cachedImage()) return cached;
    // The media item keeps the picture it makes; the object keeps it too, for a media item that
    // makes a new one each time.
    KXNewMedia* current = media();
    // The result is a bare pointer kept alive by picture_, so a later call may replace the picture
    // behind it. A caller that needs it longer must take its own reference.
    picture_ = current ? current->image() : nullptr;
    return picture_.get();
}

// Given in fractions of the frame. Without node data it is the unit rectangle, meaning that the
// picture fills the frame exactly.
plat::Rect KXImageObject::relativeImageRect()
{
    KXImageObjectData* data = imageObjectData();
    return data ? data->relativeImageRect() : plat::Rect { 0, 0, 1, 1 };
}

plat::Rect KXImageObject::imageRect()
{
    auto* geometry = plat::query<KXGeometryAttributes>(this);
    const plat::Size size = geometry ? geometry->size() : plat::Size();
    // The cached rendering already places the picture in the frame.
    if (isEnabledCacheImage()) return { 0, 0, size.width, size.height };
    // Scales the fractions by the frame size. With the relative rectangle (-0.5, 0, 2, 1) in a 200
    // by 100 frame this gives the origin (-100, 0) and the size 400 by 100, so the frame shows the
    // middle half of the picture's width.
    KXImageObjectData* data = imageObjectData();
    const plat::Rect relative = data ? data->relativeImageRect() : plat::Rect { 0, 0, 1, 1 };
    return { relative.origin.x * size.width, relative.origin.y * size.height, relative.size.width * size.width,
        relative.size.height * size.height };
}

// Looks at whatever image() returns, so with the cache enabled the cached rendering decides. One
// representation that has alpha and is not opaque is enough; no picture at all gives false.
bool KXImageObject::isImageComposite()
{
    plat::PlatformImage* picture = image();
    if (!picture) return false;
    for (const auto& rep : picture->representations())
        if (rep->hasAlpha() && !rep->isOpaque()) return true;
    return false;
}

// Can be null, as the query may find no clip paths interface, so callers check the result before
// they use it.
KXMutableClipPathsAttributes* KXImageObject::clipPathsAttributes()
{
    return plat::query<KXMutableClipPathsAttributes>(queryQuorInterface(KXMutableClipPathsAttributes::protocol()));
}

// MARK: Visualizations

plat::Object* KXImageObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    // Protocols are compared with KXProtocolsEqual and not by address. The objects made below are
    // autoreleased, so a caller that keeps one must retain it.
    auto matches = [&](std::initializer_list<const plat::Protocol*> list) {
        for (const plat::Protocol* p : list)
            if (KXProtocolsEqual(&interface, p)) return true;
        return false;
    };
    if (matches({ &KXVisualization::protocol(), &KXEditorVisualization::protocol(),
            &KXObjectListPaletteVisualization::protocol() }))
        return plat::autoreleased(plat::make<KXImageObjectVisualization>(this, &interface));
    if (matches({ &KXPlayerVisualization::protocol() }))
        return plat::autoreleased(plat::make<KXImageObjectPlayerVisualization>(this, &interface));
    // This branch serves the three protocols that the hit testers below are made with. The
    // interface asked for is passed on, so the one visualization class can tell the default,
    // player and editor cases apart.
    if (matches({ &KXHitTestingVisualization::protocol(), &KXPlayerHitTestingVisualization::protocol(),
            &KXEditorHitTestingVisualization::protocol() }))
        return plat::autoreleased(plat::make<KXHitTestingImageObjectVisualization>(this, &interface));
    if (matches({ &KXImageObjectCropVisualizationInterface::protocol() }))
        return plat::autoreleased(plat::make<KXImageObjectCropVisualization>(this, &interface));
    // Interfaces not listed above are left to the base class. Leaving this out would cut off what
    // it provides, such as interfaces answered by other parts of the object.
    return KXShadowedObject::queryNewQuorInterface(interface);
}

plat::Dictionary KXImageObject::attributeToNotificationMapForCodingOperation(const std::string& operation)
{
    plat::Dictionary map = KXShadowedObject::attributeToNotificationMapForCodingOperation(operation);
    addOpacityToNotificationMap(map);
    return map;
}

// Adds the media of both the original and the effected image to those of the base class.
// Duplicates are not removed here.
std::vector<plat::Ref<KXUID>> KXImageObject::ownedMediaUIDs()
{
    std::vector<plat::Ref<KXUID>> uids = KXShadowedObject::ownedMediaUIDs();
    if (KXImageObjectData* data = imageObjectData())
        for (KXImage* image : { data->originalImage(), data->effectedImage() })
            if (image)
                for (auto& uid : image->ownedMediaUIDs()) uids.push_back(std::move(uid));
    // The legacy picture (promised media of the current look) is written with the document.
    if (KXImageObjectData* data = imageObjectData(); data && hasEffectPerObject())
        if (KXNewMedia* legacy = data->legacyCroppedImageMedia())
            if (KXUID* uid = legacy->mediaUID()) uids.push_back(plat::Ref<KXUID>(uid));
    return uids;
}

// MARK: Hit testers

plat::Object* KXImageObject::queryDefaultHitTester()
{
    // The three hit testers share one class and differ just in the protocol passed to it, which
    // selects the visualization that queryNewQuorInterface makes.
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

// MARK: Creation

KXImageObject::~KXImageObject() = default;

void KXImageObject::didInitializeNode()
{
    KXShadowedObject::didInitializeNode();
    // The right-hand attributes include those the setters here announce: KXBorderlessAttribute
    // from setBordered, KXBorderAttribute from the width and colour, KXMediaAttribute and
    // KXEffectedMediaAttribute from the media steps. The links tie the left-hand names to them, so
    // a new setter should announce the right-hand one.
    const std::pair<const plat::Protocol*, const plat::Protocol*> links[] = {
        { &KXOutlineAvailabilityAttribute::protocol(), &KXBorderlessAttribute::protocol() },
        // Width and colour are announced together as the border (what the border layer hears).
        { &KXOutlineWidthAttribute::protocol(), &KXBorderAttribute::protocol() },
        { &KXOutlineColorAttribute::protocol(), &KXBorderAttribute::protocol() },
        { &KXImageAttribute::protocol(), &KXMediaAttribute::protocol() },
        { &KXImageRectAttribute::protocol(), &KXSizeAttribute::protocol() },
        { &KXMediaAttribute::protocol(), &KXEffectedMediaAttribute::protocol() },
    };
    for (const auto& [linked, attribute] : links) linkAttributeToAttribute(linked, attribute);
    addObserverSelectorOfChangesOfAttributesOfQuorInterfaceWithPriority(
        this, plat::Sel("imageGeometryDidChange:"), kDidChanges, &KXSizeAttributes::protocol(), kObserverPriority);
    addObserverSelectorOfChangesOfAttributesOfQuorInterfaceWithPriority(this,
        plat::Sel("imageTransparentAttributeDidChange:"), kDidChanges, &KXTransparentColorAttributes::protocol(),
        kObserverPriority);
    addObserverSelectorOfChangesOfAttributesOfQuorInterfaceWithPriority(
        this, plat::Sel("effectAttributeDidChange:"), kDidChanges, &KXEffectAttributes::protocol(), kObserverPriority);
    // Tells lastRelease that there are observers to take away.
    observesItself_ = true;
    canBeOptimized_ = true;
}

// Cleans up while the object is still whole, with one reference left and before the base class
// gives it up. The media observer captures a bare this, so it has to be removed by now, as do
// delayed calls still waiting. The flag is cleared so that the attribute observer is removed once,
// even if this runs again.
void KXImageObject::lastRelease() const
{
    auto* self = const_cast<KXImageObject*>(this);
    if (retainCount() == 1) {
        self->observeMedia(nullptr);
        if (observesItself_) {
            self->removeAttributeObserver(self);
            self->observesItself_ = false;
        }
        plat::Thread::cancelPreviousPerformRequests(self);
    }
    KXShadowedObject::lastRelease();
}

// Decides by type alone and does not open the media. Four type codes are accepted directly, and
// their quotes and padding spaces are part of the comparison; other types are turned into a file
// extension and looked up among the platform's image types.
bool KXImageObject::canCreateImageFromMedia(KXNewMedia* media)
{
    if (!media) return false;
    const std::string type = media->mediaType();
    if (type.empty()) return false;
    for (const char* code : { "'BMP '", "'SGI '", "'ICO '", "'CUR '" })
        if (type == code) return true;
    // The lookup is an exact string match, so the extension is lowered first: "JPG" is searched as
    // "jpg". The character is taken as unsigned because std::tolower is undefined for negative
    // values other than EOF.
    std::string extension = KXNewMedia::extensionForMediaType(type);
    std::transform(
        extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const std::vector<std::string>& types = plat::imageFileTypes();
    return std::find(types.begin(), types.end(), extension) != types.end();
}

// Takes the object's first media, writing straight to the node data with no undo step and no media
// notification. A missing media or an unaccepted type returns false before anything is changed.
bool KXImageObject::initWithMediaError(KXNewMedia* media, plat::Error* error)
{
    KXImageObjectData* data = imageObjectData();
    if (!media || !data || !canCreateImageFromMedia(media)) return false;
    data->currentImage()->setMedia(media);
    observeMedia(media);
    if (plat::Ref<plat::PlatformImage> picture = media->image()) {
        // The frame first takes the picture's own size and is then fitted to the card, which can
        // be found just when the object already has a parent.
        if (auto* size = plat::query<KXMutableSizeAttributes>(queryQuorInterface(KXMutableSizeAttributes::protocol())))
            size->setSize(picture->size());
        if (quorParent()) resizeWithMode(4);
        userObjectNameBaseTemplateDidChange();
        return true;
    }
    if (error)
        *error = KXError::fileErrorWithKXCodeFilePath(kCorruptFileErrorCode, media->fullPathToMediaFile().value_or(""))
                     ->error();
    // Undoes the two steps made before the picture was asked for, so a failed call leaves neither
    // an observer nor the unreadable media behind.
    observeMedia(nullptr);
    data->currentImage()->setMedia(nullptr);
    return false;
}

// Watches at most one media at a time, and null just stops watching. The old registration is
// removed while observedMedia_ still names the old media, since removal needs the same object that
// was registered.
void KXImageObject::observeMedia(KXNewMedia* media)
{
    if (observedMedia_ == media) return;
    plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
    if (observedMedia_) center.removeObserver(this, KXMediaDidChangeDataSourceNotification, observedMedia_.get());
    observedMedia_ = media;
    if (media)
        center.addObserver(
            this,
            [this](const plat::Notification& notification) {
                // Calls the inner step because setMedia returns early for a media equal to the
                // present one. Here the media item can be the same while its data has changed, and
                // the caches, size and name must still be brought up to date.
                KXImageObject_setMedia(plat::objectCast<KXNewMedia>(notification.object()));
            },
            KXMediaDidChangeDataSourceNotification, media);
}

// MARK: Undoable steps

void KXImageObject::undoableChange(const plat::Protocol& attribute, const char* undoName, std::function<void()> undo,
    const std::function<void()>& change)
{
    // The undo closure must already hold the old value, as it is registered before the change
    // runs. It calls the same setter again, which registers the reverse step and so gives redo. A
    // null name leaves the current action name alone. The change runs before this method returns,
    // so it may capture locals by reference; the undo closure must not. The object holds itself
    // because observers may release it.
    plat::Ref<KXImageObject> keep(this);
    if (plat::UndoManager* manager = undoManager()) {
        manager->registerUndo(this, std::move(undo));
        if (undoName) manager->setActionName(KXLocalizedUndoActionName(undoName));
    }
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &attribute);
    change();
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &attribute);
}

// MARK: Media

KXUID* KXImageObject::mediaUID()
{
    KXImageObjectData* data = imageObjectData();
    return data ? data->currentImage()->imageUID() : nullptr;
}

// A media equal to the current one does nothing. Otherwise the previous one is held by the undo
// step, which puts it back through this same method; previous may be null, and undoing then clears
// the picture.
void KXImageObject::setMedia(KXNewMedia* media)
{
    KXNewMedia* old = this->media();
    if (sameMedia(media, old)) return;
    plat::Ref<KXImageObject> keep(this);
    plat::Ref<KXNewMedia> previous(old);
    if (plat::UndoManager* undo = undoManager()) {
        undo->registerUndo(this, [this, previous] { setMedia(previous.get()); });
        undo->setActionName(KXLocalizedUndoActionName("Insert Image"));
    }
    // Watching stops for the length of the switch, so a change notice from the old media cannot
    // start a second switch inside this one. The new media is watched once it is in place.
    observeMedia(nullptr);
    KXImageObject_setMedia(media);
    observeMedia(media);
    // The renaming after the picture is part of the step.
    if (plat::UndoManager* undo = undoManager()) undo->setActionName(KXLocalizedUndoActionName("Insert Image"));
}

// The common end of setMedia and of the media's change notice. It registers no undo for the media
// itself; setMedia does that.
void KXImageObject::KXImageObject_setMedia(KXNewMedia* media)
{
    KXImageObjectData* data = imageObjectData();
    if (!data) return;
    plat::Ref<KXImageObject> keep(this);
    plat::Ref<KXNewMedia> held(media);
    // Runs while the old media is still set, as the original image is replaced further down.
    if (plat::Ref<KXImageCropApplier> applier = KXImageCropApplier::cropApplierForImageObject(this)) {
        applier->updateEffectedImageObject();
        applier->updateCurrentBorderPath();
    }
    // Clearing the effected media is a step of its own, with its own undo and notifications. It
    // comes before the media's "will" notification, so the two pairs do not overlap. Without an
    // effected media it does nothing.
    setQuorEffectedMediaRefreshName(nullptr, true);
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXMediaAttribute::protocol());
    canBeOptimized_ = true;
    data->originalImage()->setMedia(media);
    // Comes after the new media is stored, so that a cache made again from here on is not based on
    // the old picture.
    refreshCachedImageIncludingTransparentCache(true);
    if (quorParent()) resizeWithMode(4);
    userObjectNameBaseTemplateDidChange();
    // The picture may not be available yet; the flag then makes didConnectToSupport take over its
    // size later. It is set after resizeWithMode, because a size change clears it in
    // imageGeometryDidChange.
    if (!data->originalImage()->image()) shouldResizeForNewImage_ = true;
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXMediaAttribute::protocol());
}

KXImage* KXImageObject::quorImageObject()
{
    KXImageObjectData* data = imageObjectData();
    return data ? data->currentImage() : nullptr;
}

// Null and the original image already in use are both ignored, so this cannot be used to clear the
// picture.
void KXImageObject::setQuorImageObject(KXImage* image)
{
    KXImageObjectData* data = imageObjectData();
    if (!data || !image || image == data->originalImage()) return;
    plat::Ref<KXImage> old(quorImageObject());
    undoableChange(
        KXImageObjectAttribute::protocol(), "Insert Image", [this, old] { setQuorImageObject(old.get()); },
        [this, image] { setImageObject(image); });
}

// The bare step without undo or notification, used by setQuorImageObject. In a document the old
// image is told before it is replaced and the new one after it is stored, so each hears of the
// change while the data still holds it. The new image is held throughout.
void KXImageObject::setImageObject(KXImage* image)
{
    KXImageObjectData* data = imageObjectData();
    if (!data || !image || image == data->originalImage()) return;
    plat::Ref<KXImage> keepImage(image);
    if (isInDocument()) data->originalImage()->willRemoveFromDocument();
    data->setOriginalImage(image);
    refreshCachedImageIncludingTransparentCache(true);
    if (isInDocument()) image->didAddToDocument();
}

KXNewMedia* KXImageObject::quorEffectedMedia()
{
    KXImageObjectData* data = imageObjectData();
    return data && data->effectedImage() ? data->effectedImage()->media() : nullptr;
}

// Null clears the effected media. The old one is held by the undo step together with refreshName,
// so undoing treats the name in the same way as the change did.
void KXImageObject::setQuorEffectedMediaRefreshName(KXNewMedia* media, bool refreshName)
{
    plat::Ref<KXNewMedia> old(quorEffectedMedia());
    if (sameMedia(media, old.get())) return;
    plat::Ref<KXNewMedia> held(media);
    undoableChange(
        KXEffectedMediaAttribute::protocol(), "Insert Image",
        [this, old, refreshName] { setQuorEffectedMediaRefreshName(old.get(), refreshName); },
        [this, held, refreshName] { setEffectedMediaRefreshName(held.get(), refreshName); });
}

void KXImageObject::setEffectedMediaRefreshName(KXNewMedia* media, bool refreshName)
{
    KXImageObjectData* data = imageObjectData();
    if (!data || sameMedia(media, quorEffectedMedia())) return;
    refreshCachedImageIncludingTransparentCache(true);
    data->effectedImage()->setMedia(media);
    if (quorParent()) resizeWithMode(4);
    // The second refresh follows the new media and the resize, so it covers anything cached in
    // between with the earlier frame.
    refreshCachedImageIncludingTransparentCache(true);
    if (refreshName) userObjectNameBaseTemplateDidChange();
}

std::vector<std::string> KXImageObject::nameBaseTemplates()
{
    KXNewMedia* current = media();
    if (!current || !current->mediaName()) return {};
    return { *current->mediaName() };
}

std::vector<plat::Ref<KXUID>> KXImageObject::mediaUIDsForOptimization()
{
    if (KXUID* uid = mediaUID()) return { plat::Ref<KXUID>(uid) };
    return {};
}

// Passing false clears the legacy media. What is stored here is listed by ownedMediaUIDs just when
// the object has an effect.
void KXImageObject::setShouldUseCurrentMediaAsLegacyCroppedImageMedia(bool flag)
{
    if (KXImageObjectData* data = imageObjectData()) data->setLegacyCroppedImageMedia(flag ? media() : nullptr);
}

// Uses the original picture even when an effected one is present, and 320 by 240 when there is no
// picture to measure.
plat::Size KXImageObject::defaultSize()
{
    KXImageObjectData* data = imageObjectData();
    plat::Ref<plat::PlatformImage> picture = data ? data->originalImage()->image() : nullptr;
    return picture ? picture->size() : plat::Size { 320, 240 };
}

void KXImageObject::setQuorOpacity(float opacity)
{
    const float old = quorOpacity();
    if (old == opacity) return;
    plat::Ref<KXImageObject> keep(this);
    KXCardObjectOpacity::setQuorOpacity(opacity);
    // The opacity is read back, and the action is named just when it really moved. Otherwise the
    // name could land on an unrelated undo step.
    if (plat::UndoManager* undo = undoManager(); undo && quorOpacity() != old)
        undo->setActionName(KXLocalizedUndoActionName("Change Opacity"));
}

// MARK: Image rectangle

void KXImageObject::setRelativeImageRectWithoutClipPathsUpdate(plat::Rect rect)
{
    KXImageObjectData* data = imageObjectData();
    if (!data || data->relativeImageRect() == rect) return;
    const plat::Rect old = data->relativeImageRect();
    // The undo puts back the rectangle alone, without touching clip paths. With no name given, the
    // action name of the surrounding step stays.
    undoableChange(
        KXRelativeImageRectAttribute::protocol(), nullptr,
        [this, old] { setRelativeImageRectWithoutClipPathsUpdate(old); },
        [data, rect] { data->setRelativeImageRect(rect); });
    canBeOptimized_ = true;
}

// The rectangle is stored first and the clip paths follow it, so they keep covering the same part
// of the picture. With updateClipPaths false they stay where they are in the frame.
void KXImageObject::setRelativeImageRectUpdateClipPaths(plat::Rect rect, bool updateClipPaths)
{
    const plat::Rect old = relativeImageRect();
    if (old == rect) return;
    plat::Ref<KXImageObject> keep(this);
    setRelativeImageRectWithoutClipPathsUpdate(rect);
    if (!updateClipPaths) return;
    KXMutableClipPathsAttributes* clip = clipPathsAttributes();
    if (!clip) return;
    // Builds the transform that carries the old rectangle onto the new one. From (-0.5, 0, 2, 1)
    // to (0, 0, 1, 1) the horizontal scale is 0.5 and the shift 0 - (-0.5 * 0.5) = 0.25, so the
    // old left edge -0.5 lands on 0 and the right edge 1.5 on 1. A side of length 0 has no ratio,
    // so it is only moved.
    const double sx = old.size.width == 0 ? 1 : rect.size.width / old.size.width;
    const double sy = old.size.height == 0 ? 1 : rect.size.height / old.size.height;
    clip->applyPathsAffineTransform(
        { sx, 0, 0, sy, rect.origin.x - old.origin.x * sx, rect.origin.y - old.origin.y * sy });
}

void KXImageObject::setImageRectUpdateClipPaths(plat::Rect rect, bool updateClipPaths)
{
    if (rect == imageRect()) return;
    KXMutableClipPathsAttributes* clip = clipPathsAttributes();
    if (!clip) return;
    // The rectangle comes in object coordinates, so the clip paths' own mapping is inverted to get
    // fractions of the frame. That mapping is why nothing happens without a clip paths interface,
    // even when the paths are not to be updated.
    const plat::AffineTransform toRelative = plat::transformInvert(clip->relativeToObjectAffineTransform());
    setRelativeImageRectUpdateClipPaths(plat::rectApplyTransform(rect, toRelative), updateClipPaths);
}

// MARK: Initial clip paths

std::vector<plat::Ref<plat::Path>> KXImageObject::initialClipPaths()
{
    KXImageObjectData* data = imageObjectData();
    return data ? data->initialClipPaths() : std::vector<plat::Ref<plat::Path>> {};
}

// The paths are captured by reference and moved into the data, which works because undoableChange
// runs the change before it returns. The old paths are copied into the undo step.
void KXImageObject::setInitialClipPaths(std::vector<plat::Ref<plat::Path>> paths)
{
    KXImageObjectData* data = imageObjectData();
    if (!data || data->initialClipPaths() == paths) return;
    undoableChange(
        KXInitialClipPathsAttribute::protocol(), nullptr,
        [this, old = data->initialClipPaths()] { setInitialClipPaths(old); },
        [data, &paths] { data->setInitialClipPaths(std::move(paths)); });
}

void KXImageObject::dropInitialClipPaths() { setInitialClipPaths({}); }

std::vector<plat::Ref<plat::Path>> KXImageObject::convetPathsFromObjectRelatedToImageRelatedCoordinates(
    const std::vector<plat::Ref<plat::BezierPath>>& paths)
{
    std::vector<plat::Ref<plat::Path>> converted;
    const plat::Rect r = relativeImageRect();
    const double ex = r.size.width == 0 ? 1 : 1 / r.size.width;
    const double ey = r.size.height == 0 ? 1 : 1 / r.size.height;
    // Undoes the relative image rectangle, turning fractions of the frame into fractions of the
    // picture. With (-0.5, 0, 2, 1) the horizontal scale is 0.5 and the shift 0.25, so the frame
    // edges 0 and 1 become 0.25 and 0.75, the middle half of the picture. A side of 0 keeps the
    // scale 1 to avoid dividing by zero.
    const plat::AffineTransform toImage { ex, 0, 0, ey, -r.origin.x * ex, -r.origin.y * ey };
    for (const auto& path : paths) {
        if (!path) continue;
        // A copy is transformed, so the clip paths passed in keep their coordinates. Null paths
        // and those that give no graphics path are skipped, so the result can be shorter than the
        // input.
        auto copy = plat::objectCast<plat::BezierPath>(path->copyObject());
        copy->transformUsingAffineTransform(toImage);
        if (plat::Ref<plat::Path> made = quorCGPath(*copy)) converted.push_back(made);
    }
    return converted;
}

void KXImageObject::setupInitialClipPaths()
{
    KXMutableClipPathsAttributes* clip = clipPathsAttributes();
    if (!clip) return;
    std::vector<plat::Ref<plat::BezierPath>> paths = clip->clipPaths();
    // With no clip paths now, the initial paths stored earlier are left as they are and not
    // emptied.
    if (!paths.empty()) setInitialClipPaths(convetPathsFromObjectRelatedToImageRelatedCoordinates(paths));
}

bool KXImageObject::canRestoreToInitialClipPaths()
{
    KXImageObjectData* data = imageObjectData();
    return data && data->canRestoreToInitialClipPaths();
}

// Registers its undo directly and not through undoableChange, so no attribute is announced and the
// action name stays as it is.
void KXImageObject::setCanRestoreToInitialClipPaths(bool flag)
{
    KXImageObjectData* data = imageObjectData();
    if (!data || data->canRestoreToInitialClipPaths() == flag) return;
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this, old = !flag] { setCanRestoreToInitialClipPaths(old); });
    data->setCanRestoreToInitialClipPaths(flag);
    canBeOptimized_ = true;
}

// False first records the present clip paths as the initial ones and then clears the restore flag.
// True sets the flag alone and keeps the recorded paths. Both parts register their own undo.
void KXImageObject::setCurrentClipPathsAreInitial(bool flag)
{
    if (!flag) setupInitialClipPaths();
    setCanRestoreToInitialClipPaths(flag);
}

// MARK: Resizing to the card

void KXImageObject::resizeWithMode(int32_t mode)
{
    // Mode 1 fits the frame inside the card, mode 2 makes it cover the card, and modes 3 and 4
    // shrink it to fit just when it is too large. Other modes are ignored. The calls in this class
    // use 4.
    if (mode < 1 || mode > 4) return;
    auto* adaptor = plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
        queryQuorInterface(KXGeometryBehaviorAdapting::protocol()));
    plat::Ref<KXGeometryBehaviorApplier> applier = adaptor ? adaptor->queryGeometryBehaviorApplier() : nullptr;
    if (!applier || !applier->mutableGeometryAttributes()) return;
    const plat::Size frame = applier->mutableGeometryAttributes()->affineFrameSize();
    const plat::Size card = cardSizeOf(this);
    // A side that is 0, negative or not a number gives no ratio to fit by.
    if (!positiveFinite(frame.width) || !positiveFinite(frame.height) || !positiveFinite(card.width)
        || !positiveFinite(card.height))
        return;
    const double w = frame.width, h = frame.height, W = card.width, H = card.height, r = w / h;
    // The side that limits the fit comes from comparing proportions. A frame of 800 by 400 on a
    // card of 1024 by 768 has r = 2, and 1024 / 768 is about 1.33, so the width limits: fitting
    // inside gives 1024 by 512. Mode 2 takes the other side and gives 1536 by 768. Modes 3 and 4
    // leave this frame alone, as it already fits.
    auto fitInside = [&]() { return W / H < r ? plat::Size { W, W / r } : plat::Size { r * H, H }; };
    plat::Size target;
    if (mode == 1)
        target = fitInside();
    else if (mode == 2)
        target = W / H > r ? plat::Size { W, W / r } : plat::Size { r * H, H };
    else
        target = w > W || h > H ? fitInside() : plat::Size { w, h };
    // A frame that already has the target size is not passed to the applier, so no needless
    // geometry change is made.
    if (target == frame) return;
    applier->resizeFrameTo(target, { 0.5, 0.5 }, true, 2, 0, nullptr);
}

// MARK: Connection, loading, equality

void KXImageObject::didConnectToSupport()
{
    KXShadowedObject::didConnectToSupport();
    plat::UndoManager* undo = undoManager();
    // Makes up for a media whose picture was not available when it was set. The size is taken over
    // with undo registration off, so connecting leaves no step for the user to undo; disabling and
    // enabling must stay paired. The flag is cleared even if there is still no picture, so this is
    // tried once.
    if (shouldResizeForNewImage_) {
        if (undo) undo->disableUndoRegistration();
        KXImageObjectData* data = imageObjectData();
        if (plat::Ref<plat::PlatformImage> picture = data ? data->currentImage()->image() : nullptr)
            if (auto* size
                = plat::query<KXMutableSizeAttributes>(queryQuorInterface(KXMutableSizeAttributes::protocol())))
                size->setSize(picture->size());
        if (undo) undo->enableUndoRegistration();
        shouldResizeForNewImage_ = false;
    }
    convertAdvanceReleaseFormatClipPathsIfNeeded();
}

// Brings over initial paths kept in the clip paths unit, converting them from frame to picture
// coordinates. Paths already in the node data win, so running this at each connection changes
// nothing once they are there. Undo registration is off, as this is not a user's change.
void KXImageObject::convertAdvanceReleaseFormatClipPathsIfNeeded()
{
    KXImageObjectData* data = imageObjectData();
    auto* unit = plat::objectCast<KXMutableClipPathsNodeUnit>(unitForRole(KXBorderUnitRole));
    if (!data || !unit || !data->initialClipPaths().empty()) return;
    std::optional<KXMutableClipPathsNodeUnit::Paths> initial = unit->initialClipPaths();
    if (!initial || initial->empty()) return;
    plat::UndoManager* undo = undoManager();
    if (undo) undo->disableUndoRegistration();
    setInitialClipPaths(convetPathsFromObjectRelatedToImageRelatedCoordinates(*initial));
    if (undo) undo->enableUndoRegistration();
}

// The order matters: the old border path is first turned into a clip path and then dropped, since
// dropping first would lose it. Enabling the cache is scheduled after both.
void KXImageObject::didLoadExtraDictionaryRepresentation(const EXCodingContext* context)
{
    KXShadowedObject::didLoadExtraDictionaryRepresentation(context);
    convertOldFormatBorderPathIfNeeded();
    dropOldFormatBorderPath();
    scheduleCacheImageEnablingAfterLoading();
}

// Does nothing when clip paths exist, so newer data wins over the old format. The absolute border
// path is tried first and the relative one after it, each added in its own coordinates. The path
// is held in a reference before the data lets go of it, and just the object that owns the node
// data clears the field.
void KXImageObject::convertOldFormatBorderPathIfNeeded()
{
    KXImageObjectData* data = imageObjectData();
    KXMutableClipPathsAttributes* clip = clipPathsAttributes();
    if (!data || !clip || !clip->clipPaths().empty()) return;
    const bool owner = KXOwningObjectOfNodeData(data) == this;
    if (plat::Ref<plat::BezierPath> path(data->borderPath()); path && !path->isEmpty()) {
        if (owner) data->setBorderPath(nullptr);
        clip->addObjectClipPath(path.get());
    } else if (plat::Ref<plat::BezierPath> relative(data->relativeBorderPath()); relative && !relative->isEmpty()) {
        if (owner) data->setRelativeBorderPath(nullptr);
        clip->addRelativeClipPath(relative.get());
    }
}

// An object that does not own the node data must leave these fields alone, as the owner may still
// need them.
void KXImageObject::dropOldFormatBorderPath()
{
    KXImageObjectData* data = imageObjectData();
    if (!data || KXOwningObjectOfNodeData(data) != this) return;
    data->setBorderPath(nullptr);
    data->setRelativeBorderPath(nullptr);
}

// MARK: Storing

void KXImageObject::createOldFormatRelativeBorderPath()
{
    KXImageObjectData* data = imageObjectData();
    KXMutableClipPathsAttributes* clip = clipPathsAttributes();
    // Only for an object with clip paths: loading turns an older path into a clip path whenever
    // the "Border Unit" holds none, so written for an object without any it would come back as a
    // clip path along the traced outline (cutting the picture's corners). Older readers find no
    // path then, and show the whole picture, as this object does.
    if (!data || !clip || clip->clipPaths().empty()) return;
    plat::Ref<KXImageCropApplier> applier = KXImageCropApplier::cropApplierForImageObject(this);
    if (!applier) return;
    plat::Ref<plat::BezierPath> outline = applier->calculateBorderPath();
    // The tracer's square has y upwards; relative coordinates have it downwards.
    outline->transformUsingAffineTransform(KXAffineTransform::quorYFlipWithHeight(1.0)->quorCGAffineTransform());
    data->setRelativeBorderPath(outline.get());
}

plat::Value KXImageObject::extraDictionaryRepresentationWithCodingContext(const EXCodingContext* context) const
{
    auto* self = const_cast<KXImageObject*>(this);
    plat::Ref<KXImageObject> keep(self);
    // The cache is switched off while the dictionary is made and comes back just if it was on. The
    // old format path exists between the two calls around the base method: made before, so it is
    // written, and dropped after, so the live object does not keep it beside its clip paths.
    const bool cacheWasEnabled = isEnableCache_;
    if (cacheWasEnabled) self->setEnabledCacheImage(false);
    self->createOldFormatRelativeBorderPath();
    plat::Value dictionary = KXShadowedObject::extraDictionaryRepresentationWithCodingContext(context);
    self->dropOldFormatBorderPath();
    if (cacheWasEnabled) self->setEnabledCacheImage(true);
    return dictionary;
}

// MARK: Effect

void KXImageObject::setQuorEffectNameSettings(const std::string& name, std::optional<plat::Dictionary> settings)
{
    plat::Ref<KXImageObject> keep(this);
    const std::string current = quorEffectName();
    // Just a switch from one named effect to a different one calls the applier. It happens before
    // the base class stores the new name, so the applier still sees the old effect.
    if (!name.empty() && !current.empty() && name != current)
        if (plat::Ref<KXImageCropApplier> applier = KXImageCropApplier::cropApplierForImageObject(this))
            applier->updateEffectedImageObject();
    KXShadowedObject::setQuorEffectNameSettings(name, std::move(settings));
}

// Compares from the base class down to the paths and stops at the first difference. The image
// rectangles must match exactly, while border widths are allowed a small tolerance.
bool KXImageObject::isQuorEqual(KXNode* other)
{
    auto* image = plat::objectCast<KXImageObject>(other);
    if (!image) return false;
    if (!KXShadowedObject::isQuorEqual(other) || relativeImageRect() != image->relativeImageRect()) return false;
    KXImage* mine = quorImageObject();
    KXImage* theirs = image->quorImageObject();
    if ((mine || theirs) && !(mine && theirs && mine->isEqual(theirs))) return false;
    // Two media without an identifier count as the same, also when one of them is null; an
    // identifier on one side alone is a difference.
    auto sameUID = [](KXNewMedia* a, KXNewMedia* b) {
        KXUID* ua = a ? a->mediaUID() : nullptr;
        KXUID* ub = b ? b->mediaUID() : nullptr;
        return (!ua && !ub) || (ua && ub && ua->isEqual(ub));
    };
    if (!sameUID(media(), image->media()) || !sameUID(quorEffectedMedia(), image->quorEffectedMedia())) return false;
    if (isBorderless() != image->isBorderless()) return false;
    // Both objects have the same border state at this point. Colour and width are compared just
    // when the border is on, so values left over from a border that is off do not make two
    // pictures differ.
    if (!isBorderless()) {
        plat::Color* a = borderColor();
        plat::Color* b = image->borderColor();
        if (!(a == b || (a && b && a->isEqual(b))) || !fuzzyEqual(borderWidth(), image->borderWidth())) return false;
    }
    std::vector<plat::Ref<plat::Path>> pathsA = initialClipPaths(), pathsB = image->initialClipPaths();
    if (pathsA.size() != pathsB.size()) return false;
    // Paths are compared in order, so the same paths in another sequence are not equal. The sizes
    // were checked first, which keeps the index valid for both lists.
    for (size_t i = 0; i < pathsA.size(); ++i)
        if (!pathsA[i]->isEqual(pathsB[i].get())) return false;
    return true;
}

// MARK: Observers

void KXImageObject::imageGeometryDidChange(KXAttributeNotification*)
{
    // Once a size has been set, the pending resize is dropped, so didConnectToSupport does not
    // replace that size with the picture's own.
    shouldResizeForNewImage_ = false;
    canBeOptimized_ = true;
}

void KXImageObject::imageTransparentAttributeDidChange(KXAttributeNotification*)
{
    // The transparent colour cache is included because it was made with the previous colour
    // settings.
    refreshCachedImageIncludingTransparentCache(true);
}

void KXImageObject::effectAttributeDidChange(KXAttributeNotification*) { canBeOptimized_ = true; }
