/*
 * Keeps a node's picture in two forms, the image object and the media item (or just its UID), and
 * derives either from the other when asked. Opening an edit posts will-change and drops the media,
 * which no longer matches the pixels; ending it posts did-change, and the next request for media
 * encodes a PNG. Changes in place are recorded by the picture's undoer, which calls back here as
 * its delegate, while replacing the picture registers a swap with the undo manager. An opened edit
 * must be closed by endEditImage, or no media is encoded from the picture.
 */
#include "deckcore/model/KXEditableImageNodeUnit.h"

#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXCardDefaultBackgroundImage.h"
#include "deckcore/model/KXEditableImageAttributesImplementation.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/core/BTDefines.h"
#include "paintkit/core/BTNSImage.h"
#include "paintkit/core/BTWorkingBitmap.h"
#include "paintkit/core/NSImageRep+BTImage.h"
#include "paintkit/core/NSUndoManager+BTExtensions.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr const char* kMediaUIDKey = "mediaUID";

// An empty list is met by any image, but never by null.
bool conformsToAll(plat::Object* image, std::initializer_list<const plat::Protocol*> required)
{
    if (!image) return false;
    for (const plat::Protocol* protocol : required)
        if (!image->queryQuorInterface(*protocol)) return false;
    return true;
}

// Asked of a class before an image is made, so that no bitmap is copied when the copy could not
// serve the caller.
bool classConformsToAll(const plat::Class& cls, std::initializer_list<const plat::Protocol*> required)
{
    for (const plat::Protocol* protocol : required)
        if (!cls.conformsTo(*protocol)) return false;
    return true;
}

// The part of `rect` inside `bounds` (standardized); the zero rectangle when they do not meet.
plat::Rect intersection(const plat::Rect& rect, const plat::Rect& bounds)
{
    // A negative length runs back from its origin: origin 10 with length -4 gives the span 6 to
    // 10.
    auto span = [](double origin, double length) {
        return length < 0 ? std::pair(origin + length, origin) : std::pair(origin, origin + length);
    };
    auto [x0, x1] = span(rect.origin.x, rect.size.width);
    auto [y0, y1] = span(rect.origin.y, rect.size.height);
    auto [bx0, bx1] = span(bounds.origin.x, bounds.size.width);
    auto [by0, by1] = span(bounds.origin.y, bounds.size.height);
    // A rectangle at (-5, 10) sized 20 by 100, in bounds of 64 by 48 at the origin, gives left 0,
    // right 15, bottom 10 and top 48: the result is (0, 10) sized 15 by 38.
    const double left = std::max(x0, bx0), right = std::min(x1, bx1);
    const double bottom = std::max(y0, by0), top = std::min(y1, by1);
    // The negated form also catches a NaN in `rect`. Spans that only touch, such as 0 to 5 and 5
    // to 9, do not meet.
    if (!(left < right) || !(bottom < top)) return {};
    return plat::Rect(left, bottom, right - left, top - bottom);
}

bool isPlaceholder(plat::Object* image) { return image && plat::query<KXPlaceholderImage>(image); }

plat::Size imageSizeOf(plat::Object* image)
{
    auto* bt = plat::query<BTImage>(image);
    return bt ? bt->imageSize() : plat::Size();
}

// The picture as PNG bytes, through a bitmap of its pixels; nothing when none can be made.
std::optional<plat::Data> pngOfPicture(plat::Object* picture)
{
    // A picture that already is a bitmap layer is encoded directly; another is first drawn into
    // one, through its BTCGImage interface when it has that.
    plat::Ref<BTCGBitmapLayer> layer(plat::objectCast<BTCGBitmapLayer>(picture));
    if (!layer) {
        if (auto* cg = plat::query<BTCGImage>(picture))
            layer = KXEditableImageNodeUnit::bitmapLayerForCGImage(cg);
        else if (auto* cocoa = plat::query<BTCocoaImage>(picture))
            layer = KXEditableImageNodeUnit::bitmapLayerForCocoaImage(cocoa);
    }
    if (!layer) return std::nullopt;
    plat::Ref<plat::Image> pixels = layer->coreGraphicsImage();
    if (!pixels) return std::nullopt;
    plat::Error error;
    plat::Data png = pixels->encode(plat::ImageFileType::PNG, 0.9, &error);
    if (png.empty()) return std::nullopt;
    return png;
}

// A new platform image of the media's picture whose size is its pixel size; null when the
// media holds no picture.
plat::Ref<plat::PlatformImage> pictureOfMedia(KXNewMedia* media)
{
    if (!media) return nullptr;
    // The item's data comes first; the file is tried when there is none or no image can be made
    // from it.
    if (std::optional<plat::Data> bytes = media->mediaData())
        if (plat::Ref<plat::PlatformImage> image = plat::PlatformImage::createWithData(*bytes)) return image;
    if (std::optional<std::string> path = media->fullPathToMediaFile())
        if (plat::Ref<plat::PlatformImage> image = plat::PlatformImage::createWithContentsOfFile(*path)) return image;
    return nullptr;
}

} // namespace

QUOR_DEFINE_CLASS(KXEditableImageNodeUnit, "KXEditableImageNodeUnit", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXEditableImageNodeUnit(); });
    c.key<KXEditableImageNodeUnit>(
        kMediaUIDKey,
        [](const KXEditableImageNodeUnit& unit) {
            // Reading this key may encode the picture and keep the new media item, hence the cast
            // away from const.
            KXUID* uid = const_cast<KXEditableImageNodeUnit&>(unit).mediaUID();
            return uid ? plat::Value(plat::Ref<KXUID>(uid)) : plat::Value();
        },
        [](KXEditableImageNodeUnit& unit, const plat::Value& value) {
            // A UID or its text; anything else is no media.
            plat::Ref<KXUID> uid(value.isObject() ? value.asObject<KXUID>() : nullptr);
            if (!uid && value.isString()) uid = KXUID::UIDWithString(value.asString());
            unit.setMediaUID(uid.get());
        });
})

// MARK: The picture and its media

plat::Object* KXEditableImageNodeUnit::image()
{
    // Nothing to load: the picture is there already, or the unit has neither media nor a UID.
    if (image_ || !(media_ || mediaUID_)) return image_.get();
    // When the UID finds no item, media_ stays null and mediaUID_ is kept, so the lookup is
    // repeated on the next call.
    if (!media_) media_ = KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(mediaUID_.get());
    // One unit is one pixel, whatever resolution the file declares.
    if (plat::Ref<plat::PlatformImage> picture = pictureOfMedia(media_.get()))
        image_ = BTNSImage::imageWithNSImage(picture.get());
    return image_.get();
}

// Replaces the picture outside an edit: no undo is registered and no change is announced. Setting
// the same image again keeps its undoer and media.
void KXEditableImageNodeUnit::setImage(plat::Object* image)
{
    if (image == image_.get()) return;
    image_ = image;
    imageUndoer_ = nullptr;
    isUndoGroupingBegun_ = false;
    dropMedia();
}

plat::Ref<plat::PlatformImage> KXEditableImageNodeUnit::NSImage()
{
    plat::Object* picture = image();
    return plat::query<BTCocoaImage>(picture) ? BT_imageWithBTCocoaImage(picture) : nullptr;
}

// Forgets both the item and the UID, so that the next request for media starts from image_. When
// image_ is not loaded the picture is lost with them, so callers that still need it must call
// image() first.
void KXEditableImageNodeUnit::dropMedia()
{
    media_ = nullptr;
    mediaUID_ = nullptr;
}

KXNewMedia* KXEditableImageNodeUnit::media()
{
    // Sources in order: the item in hand, the item for the stored UID, then a PNG of the picture.
    // A stored UID that finds no item ends the search with null.
    if (media_) return media_.get();
    if (mediaUID_) {
        media_ = KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(mediaUID_.get());
        return media_.get();
    }
    // Encoding waits for the end of an edit (the pixels are half drawn until then) and is never
    // done for a placeholder, which stands for no picture at all.
    if (!image_ || isImageBeingEdited_ || isPlaceholder(image_.get())) return nullptr;
    // Temporaries of the encoding go when this method returns and do not pile up in the caller's
    // pool.
    plat::AutoreleasePool pool;
    std::optional<plat::Data> png = pngOfPicture(image_.get());
    if (!png) return nullptr;
    // The item is kept, so repeated requests answer the same UID until the media is dropped.
    media_ = KXNewMedia::initWithDataNameType(*png, quorUIDString(), "png");
    return media_.get();
}

KXUID* KXEditableImageNodeUnit::mediaUID()
{
    // A newly painted picture has no UID until it has a media item, so this question can cause the
    // encoding.
    if (KXNewMedia* item = media()) return item->mediaUID();
    // A stored UID whose media is not known (yet) stays what the unit stores.
    return mediaUID_.get();
}

std::vector<plat::Ref<KXUID>> KXEditableImageNodeUnit::mediaUIDs() const
{
    KXUID* uid = const_cast<KXEditableImageNodeUnit*>(this)->mediaUID();
    if (!uid) return {};
    return { plat::Ref<KXUID>(uid) };
}

void KXEditableImageNodeUnit::setMediaUID(KXUID* uid)
{
    // Compares with what is stored and does not call mediaUID(), which could encode the picture
    // only for the result to be dropped.
    KXUID* current = media_ ? media_->mediaUID() : mediaUID_.get();
    if (current == uid || (current && uid && current->isEqual(uid))) return;
    dropMedia();
    if (!uid) return;
    plat::Ref<KXNewMedia> resolved = KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid);
    // An item that shows no picture is none; an unknown UID is kept as read, so that saving
    // again does not lose a picture whose media could not be found.
    if (resolved && resolved->image())
        media_ = resolved;
    else if (!resolved)
        mediaUID_ = uid;
}

void KXEditableImageNodeUnit::setEditableImageMedia(KXNewMedia* media)
{
    // Setting the held item again keeps the decoded picture and its undoer. Null passes this test
    // and empties the unit.
    if (media && media == media_.get()) return;
    dropMedia();
    media_ = media;
    // With image_ null, the next call of image() decodes the new item.
    image_ = nullptr;
    imageUndoer_ = nullptr;
    isUndoGroupingBegun_ = false;
}

// MARK: Bitmap copies

plat::Ref<BTCGBitmapLayer> KXEditableImageNodeUnit::bitmapLayerForCGImage(BTCGImage* image)
{
    if (!image) return nullptr;
    // The copy has a bitmap of its own, the size of the image, so painting in it leaves the
    // original's pixels alone.
    plat::Ref<plat::BitmapContext> context = BTWorkingBitmapContextCreate(image->imageSize());
    if (!context) return nullptr;
    image->drawInCGContextAtPoint(*context, plat::Point());
    return BTCGBitmapLayer::bitmapLayerWithCGContext(context.get(), nullptr, BTUndefinedValue, nullptr);
}

plat::Ref<BTCGBitmapLayer> KXEditableImageNodeUnit::bitmapLayerForCocoaImage(BTCocoaImage* image)
{
    if (!image) return nullptr;
    plat::Ref<plat::BitmapContext> context = BTWorkingBitmapContextCreate(image->imageSize());
    if (!context) return nullptr;
    {
        plat::AutoreleasePool pool;
        // This interface draws into whatever context is current, so the new bitmap must be the
        // current one during the call.
        plat::CurrentGraphicsContextScope scope(context.get());
        image->drawInCurrentNSGraphicsContextAtPoint(plat::Point());
    }
    return BTCGBitmapLayer::bitmapLayerWithCGContext(context.get(), nullptr, BTUndefinedValue, nullptr);
}

// MARK: Edits

plat::Value KXEditableImageNodeUnit::changeInfo(const plat::Rect& rect) const
{
    return plat::Value(plat::Dictionary { { KXChangedImageRectKey, plat::Value(rect) } });
}

plat::Object* KXEditableImageNodeUnit::queryImageWithRequiredProtocols(
    std::initializer_list<const plat::Protocol*> required)
{
    plat::Object* picture = image();
    // An empty list demands nothing, so the picture is answered as it is, even when null.
    if (required.size() == 0 || conformsToAll(picture, required)) return picture;
    auto* cg = plat::query<BTCGImage>(picture);
    auto* cocoa = plat::query<BTCocoaImage>(picture);
    if ((cg || cocoa) && classConformsToAll(BTCGBitmapLayer::classObject(), required)) {
        // A copy of the picture in a bitmap of its own: the edit that follows makes it the picture.
        plat::Ref<BTCGBitmapLayer> layer = cg ? bitmapLayerForCGImage(cg) : bitmapLayerForCocoaImage(cocoa);
        // The result is a raw pointer held by the autorelease pool, so it must reach
        // beginEditImageInRect, which retains it, before that pool drains.
        return layer ? plat::autoreleased(std::move(layer)) : nullptr;
    }
    // Second choice, for interfaces the bitmap layer lacks: a platform image of the picture in a
    // new wrapper.
    if (cocoa && classConformsToAll(BTNSImage::classObject(), required)) {
        plat::Ref<plat::PlatformImage> shown = BT_imageWithBTCocoaImage(picture);
        plat::Ref<BTNSImage> wrapper = shown ? BTNSImage::imageWithNSImage(shown.get()) : nullptr;
        return wrapper ? plat::autoreleased(std::move(wrapper)) : nullptr;
    }
    return nullptr;
}

void KXEditableImageNodeUnit::beginEditImage(plat::Object* image)
{
    // The size comes from the loaded picture when there is one, else from `image`; with neither
    // there is no edit to open.
    plat::Object* picture = image_ ? image_.get() : image;
    if (!picture) return;
    beginEditImageInRect(image, plat::Rect(plat::Point(), imageSizeOf(picture)));
}

// Takes one of two routes. When `edited` is the present picture, it is changed in place and its
// undoer records the area; otherwise `edited` becomes the picture at once and undo brings the old
// one back. A null `edited` removes the picture. Will-change goes out on both routes while the old
// picture is still in place.
void KXEditableImageNodeUnit::beginEditImageInRect(plat::Object* edited, const plat::Rect& rect)
{
    // Loads the picture from its media if need be. This has to come before dropMedia(), which
    // would leave nothing to load it from.
    plat::Object* current = image();
    if (!edited && !current) return;
    // Observers run during the notice and could release the unit; this reference keeps it alive
    // until the method ends.
    plat::Ref<KXEditableImageNodeUnit> keep(this);
    const plat::Size currentSize = imageSizeOf(current), editedSize = imageSizeOf(edited);
    // Set before the notice, so that an observer asking for media cannot start an encoding.
    isImageBeingEdited_ = true;
    // Only the part inside the picture is announced: in a picture of 64 by 48, a rectangle at (60,
    // 40) sized 10 by 10 becomes (60, 40) sized 4 by 8.
    const plat::Value willInfo
        = current ? changeInfo(intersection(rect, plat::Rect(plat::Point(), currentSize))) : plat::Value();
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXImageAttribute::protocol(), willInfo);
    dropMedia();

    if (edited == current) {
        // In place: the picture's own undoer snapshots the rectangle before it changes.
        plat::UndoManager* undo = undoManager();
        // The edit still goes on, but unrecorded.
        if (!undo) return;
        // Made at the first recorded edit and kept for later ones. A picture without
        // BTMutableImage gets no undoer, and its edit is not recorded.
        if (!imageUndoer_)
            if (auto* mutableImage = plat::query<BTMutableImage>(current))
                imageUndoer_ = mutableImage->createImageUndoerWithDelegate(this);
        auto* undoer = plat::query<BTImageUndoing>(imageUndoer_.get());
        if (!undoer) return;
        // A scheduled group opens only here, because it needs an undoer to open on. Later edits of
        // the same stroke find it begun and join it.
        if (isUndoGroupingScheduled_ && !isUndoGroupingBegun_) {
            undoer->beginUndoGrouping();
            isUndoGroupingBegun_ = true;
            isUndoGroupingScheduled_ = false;
        }
        // Kept for endEditImage, which is given no rectangle of its own.
        notificationInfo_ = willInfo;
        // Has to run before the caller draws, while the rectangle still holds its old pixels.
        undoer->registerUndoInRect(rect);
        return;
    }

    // Another image replaces the picture.
    plat::Value didInfo;
    if (edited) {
        // For equal sizes the rectangle clipped above serves again. Otherwise it is clipped anew:
        // a width of 100 from the left edge is cut to 64 in an old picture 64 wide, but to 80 in a
        // new one 80 wide.
        didInfo = current && currentSize == editedSize
            ? willInfo
            : changeInfo(intersection(rect, plat::Rect(plat::Point(), editedSize)));
        notificationInfo_ = didInfo;
    }
    // The undoer is kept with its picture, because the delegate methods below answer only the
    // undoer now in imageUndoer_; older steps in that picture need it back in place.
    plat::Ref<plat::Object> oldImage(current), oldUndoer = imageUndoer_;
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this, oldImage, oldUndoer, willInfo, didInfo] {
            setEditedImage(oldImage.get(), oldUndoer.get(), willInfo, didInfo);
        });
    image_ = edited;
    if (isUndoGroupingBegun_) {
        // Must run while imageUndoer_ is still the old undoer, on which the group was begun.
        endOpenUndoGroup();
        // A continuous edit goes on in the new picture.
        isUndoGroupingScheduled_ = true;
    }
    // The next edit in place makes an undoer for the new picture.
    imageUndoer_ = nullptr;
}

void KXEditableImageNodeUnit::endEditImage()
{
    plat::Ref<KXEditableImageNodeUnit> keep(this);
    dropMedia();
    // Taken out before the notice, so that an edit opened by an observer does not have its own
    // rectangle cleared afterwards.
    plat::Value info = std::move(notificationInfo_);
    notificationInfo_ = plat::Value();
    // Cleared before the notice, so that observers can already ask for media of the finished
    // picture.
    isImageBeingEdited_ = false;
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXImageAttribute::protocol(), info);
}

void KXEditableImageNodeUnit::endOpenUndoGroup()
{
    if (!isUndoGroupingBegun_) return;
    if (auto* undoer = plat::query<BTImageUndoing>(imageUndoer_.get())) undoer->endUndoGrouping();
    isUndoGroupingBegun_ = false;
}

void KXEditableImageNodeUnit::endEditImageContinuously()
{
    endOpenUndoGroup();
    // Also withdraws a group that was scheduled but never begun, as when no edit in place
    // followed.
    isUndoGroupingScheduled_ = false;
}

// The undo and redo step of a replacement: it puts back the given picture with its undoer and
// registers the opposite swap, so the step can be undone and redone repeatedly.
void KXEditableImageNodeUnit::setEditedImage(
    plat::Object* image, plat::Object* undoer, plat::Value willInfo, plat::Value didInfo)
{
    plat::Ref<KXEditableImageNodeUnit> keep(this);
    // The arguments are held by the undo step that calls this; these references keep them alive if
    // that step is discarded meanwhile.
    plat::Ref<plat::Object> keepImage(image), keepUndoer(undoer);
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXImageAttribute::protocol(), willInfo);
    // Captured before the swap, so that the step registered next brings back what is in place now.
    plat::Ref<plat::Object> currentImage = image_, currentUndoer = imageUndoer_;
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this, currentImage, currentUndoer, willInfo, didInfo] {
            setEditedImage(currentImage.get(), currentUndoer.get(), didInfo, willInfo);
        });
    image_ = image;
    // The open group belongs to the outgoing undoer, so it is ended before imageUndoer_ changes.
    endOpenUndoGroup();
    imageUndoer_ = undoer;
    // Otherwise media() would go on answering the item of the picture just taken out.
    dropMedia();
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXImageAttribute::protocol(), didInfo);
}

// MARK: The undoer's delegate

plat::Object* KXEditableImageNodeUnit::prepareUndoForImageUndoerWithInvocationTarget(
    plat::Object* undoer, plat::Object* target)
{
    // Serves only the undoer of the present picture. The null test matters because imageUndoer_
    // may itself be null, and two nulls would match.
    if (!undoer || undoer != imageUndoer_.get()) return nullptr;
    plat::UndoManager* undo = undoManager();
    return undo ? BT_prepareWithInvocationTarget(undo, target) : nullptr;
}

void KXEditableImageNodeUnit::registerUndoForImageUndoerWithTargetSelectorObject(
    plat::Object* undoer, plat::Object* target, plat::Sel selector, const plat::Value& object)
{
    if (!undoer || undoer != imageUndoer_.get()) return;
    if (plat::UndoManager* undo = undoManager())
        BT_registerUndoWithTargetSelectorObject(undo, target, selector, object);
}

void KXEditableImageNodeUnit::imageUndoerWillChangeImageInRect(plat::Object* undoer, const plat::Rect& rect)
{
    // An undoer whose picture has been replaced announces nothing, since its pixels are not the
    // ones shown.
    if (!undoer || undoer != imageUndoer_.get()) return;
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXImageAttribute::protocol(), changeInfo(rect));
}

void KXEditableImageNodeUnit::imageUndoerDidChangeImageInRect(plat::Object* undoer, const plat::Rect& rect)
{
    if (!undoer || undoer != imageUndoer_.get()) return;
    // Undoing in place can rewrite pixels outside a begin and end pair, so the media is dropped
    // here as well.
    dropMedia();
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXImageAttribute::protocol(), changeInfo(rect));
}

// MARK: The unit interface

plat::Ref<NSEProtocolSet> KXEditableImageNodeUnit::attributes() const
{
    // The image's place is not listed, since the node tells that and not this unit.
    return plat::make<NSEProtocolSet>(NSEProtocolList { &KXImageAttribute::protocol() });
}

plat::Ref<NSEProtocolSet> KXEditableImageNodeUnit::implementedQuorInterfaces() const
{
    return plat::make<NSEProtocolSet>(
        NSEProtocolList { &KXEditableImageAttributes::protocol(), &KXEditableImageMediaAttributes::protocol() });
}

// Must name the same interfaces as implementedQuorInterfaces(), because the implementation class
// is chosen by this answer.
bool KXEditableImageNodeUnit::implementsQuorInterface(const plat::Protocol& interface) const
{
    return KXProtocolsEqual(&KXEditableImageAttributes::protocol(), &interface)
        || KXProtocolsEqual(&KXEditableImageMediaAttributes::protocol(), &interface);
}

const plat::Class* KXEditableImageNodeUnit::quorImplementationClassForQuorInterface(
    const plat::Protocol& interface) const
{
    // One class serves both interfaces; its factory still refuses a node that cannot tell where
    // the image lies.
    return implementsQuorInterface(interface) ? &KXEditableImageAttributesImplementation::classObject() : nullptr;
}

std::vector<std::string> KXEditableImageNodeUnit::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNodeUnit::keysForExtraStoringWithCodingContext(context);
    // The picture is stored by the UID of its media, next to the keys of the base class, and not
    // as pixels.
    keys.push_back(kMediaUIDKey);
    return keys;
}

std::vector<std::string> KXEditableImageNodeUnit::keysForExtraLoadingWithCodingContext(
    const EXCodingContext* context) const
{
    // What is loaded replaces the picture: the media item in hand goes first.
    const_cast<KXEditableImageNodeUnit*>(this)->dropMedia();
    // Loading asks for the same keys that storing writes, so a key added there is read back too.
    return keysForExtraStoringWithCodingContext(context);
}

// A placeholder is shared as an object, because it never gets media. Another picture passes by
// UID, encoded first if need be, and the copy loads its own image from that media. Undo state
// stays with the original.
plat::Ref<plat::Object> KXEditableImageNodeUnit::copyObject() const
{
    auto copy = plat::make<KXEditableImageNodeUnit>();
    auto* self = const_cast<KXEditableImageNodeUnit*>(this);
    if (isPlaceholder(image_.get()))
        copy->image_ = image_;
    else
        copy->setMediaUID(self->mediaUID());
    return copy;
}
