#include "deckcore/model/KXImage.h"

#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXBackgroundAttributes.h"
#include "deckcore/util/coding/EXCodingContext.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/graphics/NSImage+KXImageCreation.h"
#include "deckcore/util/graphics/NSImage+KXImageDrawing.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "platform/foundation/UndoManager.h"

#include <cmath>
#include <functional>

using plat::Ref;
using plat::Value;

QUOR_DEFINE_CLASS(KXImage, "KXImage", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.adopt(KXMutableImageInterface());
    c.adopt(KXMediaCopySupport::protocol());
    // Stored keys. "imageData" is only ever read: the picture travels as its media item.
    c.key<KXImage>(
        "imageData", [](const KXImage&) { return Value(); },
        [](KXImage& image, const Value& data) {
            if (data.isData()) image.setImageData(data.asData());
        });
    c.key<KXImage>(
        "imageUID",
        [](const KXImage& image) { return image.imageUID() ? Value(Ref<KXUID>(image.imageUID())) : Value(); },
        [](KXImage& image, const Value& uid) {
            // A stored value of another kind is passed over: it leaves a picture read from
            // "imageData" as it is.
            if (uid.isNull())
                image.setImageUID(nullptr);
            else if (auto* known = uid.isObject() ? uid.asObject<KXUID>() : nullptr)
                image.setImageUID(known);
        });
    c.property("imageAlignment", &KXImage::quorImageAlignment, &KXImage::setImageAlignment);
    c.property("imageScaling", &KXImage::quorImageScaling, &KXImage::setImageScaling);
    c.key<KXImage>(
        "sizeAsString", [](const KXImage& image) { return Value(image.sizeAsString()); },
        [](KXImage& image, const Value& text) { image.setSizeAsString(text.isString() ? text.asString() : ""); });
    // The undoable setters, by name: the inverses recorded by the undo manager call them.
    c.method("setMedia:", &KXImage::setMedia);
    c.method("setQuorImageAlignment:", &KXImage::setQuorImageAlignment);
    c.method("setQuorImageScaling:", &KXImage::setQuorImageScaling);
})

namespace {

constexpr const char* kInsertImageAction = "Insert Image";
// Two spaces: the name the strings tables carry.
constexpr const char* kChangeAttributesAction = "Change  Attributes";

bool sameUID(const KXUID* a, const KXUID* b)
{
    if (!a || !b) return a == b;
    return a == b || a->isEqual(b);
}

bool isFiniteSize(plat::Size size) { return std::isfinite(size.width) && std::isfinite(size.height); }

} // namespace

// MARK: Reading

Ref<plat::PlatformImage> KXImage::image() const { return media_ ? media_->image() : nullptr; }

std::optional<plat::Data> KXImage::quorData() const
{
    if (!media_) return std::nullopt;
    return media_->mediaData();
}

plat::Size KXImage::quorImageSize()
{
    if (size_.width == 0 && size_.height == 0) size_ = effectiveImageSize();
    return size_;
}

plat::Size KXImage::effectiveImageSize() const
{
    if (size_.width != 0 || size_.height != 0) return size_;
    Ref<plat::PlatformImage> picture = image();
    if (!picture) return size_;
    // Stored as two single-precision floats.
    plat::Size size = picture->size();
    return { static_cast<float>(size.width), static_cast<float>(size.height) };
}

// What quorImageSize answers, without keeping it: asked while storing, which changes nothing.
std::string KXImage::sizeAsString() const { return KXStringFromSize(effectiveImageSize()); }

// MARK: Changes

void KXImage::registerUndo(const char* selector, const Value& argument, const char* actionName)
{
    plat::UndoManager* undo = undoManager();
    if (!undo) return;
    undo->prepareWithInvocationTarget(this)->perform(plat::Sel(selector), argument);
    // Named after the registration: the step's group is open only from then on.
    undo->setActionName(
        KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(actionName, "", "UndoManager"));
}

void KXImage::setMedia(KXNewMedia* media)
{
    if (media == media_.get() || (media && media_ && media->isEqual(media_.get()))) return;
    registerUndo("setMedia:", Value(static_cast<const plat::Object*>(media_.get())), kInsertImageAction);
    media_ = media;
    setQuorImageSize({ 0, 0 });
    postDidChange();
}

void KXImage::setImageUID(KXUID* uid)
{
    if (sameUID(imageUID(), uid)) return;
    Ref<KXNewMedia> media = uid ? KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid) : nullptr;
    setMedia(media.get());
}

void KXImage::setQuorImageUID(KXUID* uid)
{
    if (uid == imageUID()) return;
    // The media change posts it, once, when there is one.
    setImageUID(uid);
}

void KXImage::setQuorImage(plat::PlatformImage* image)
{
    Ref<KXNewMedia> media = image ? KXNewMedia::mediaWithImage(image) : nullptr;
    setMedia(media.get());
}

void KXImage::setQuorImageFromPath(const std::string& path)
{
    if (!quorIsReadableFileAtPathShowAlertError(path, true)) return;
    // Null when the file went between the check and the read: nothing changes then.
    Ref<KXNewMedia> media = KXNewMedia::initWithPath(path);
    if (media) setMedia(media.get());
}

void KXImage::setQuorImageAlignment(uint32_t alignment)
{
    if (alignment == alignment_) return;
    registerUndo("setQuorImageAlignment:", Value(alignment_), kChangeAttributesAction);
    setImageAlignment(alignment);
    postDidChange();
}

void KXImage::setQuorImageScaling(int32_t scaling)
{
    if (scaling == scaling_) return;
    registerUndo("setQuorImageScaling:", Value(scaling_), kChangeAttributesAction);
    setImageScaling(scaling);
    postDidChange();
}

void KXImage::setQuorImageSize(plat::Size size)
{
    // Stored as two floats; a size that is not finite is no size.
    plat::Size stored = isFiniteSize(size) ? plat::Size(static_cast<float>(size.width), static_cast<float>(size.height))
                                           : plat::Size(0, 0);
    if (stored == size_) return;
    size_ = stored;
    postDidChange();
}

void KXImage::setSizeAsString(const std::string& text) { setQuorImageSize(KXSizeFromString(text)); }

void KXImage::setImageData(const plat::Data& data)
{
    Ref<plat::PlatformImage> picture = quorImageWithData(data);
    setQuorImage(picture.get());
}

// MARK: Media

std::vector<Ref<KXUID>> KXImage::ownedMediaUIDs()
{
    if (KXUID* uid = imageUID()) return { Ref<KXUID>(uid) };
    return {};
}

// MARK: Drawing

void KXImage::quorDrawInRectOfBounds(plat::GraphicsContext& context, const plat::Rect& rect, const plat::Rect& bounds)
{
    Ref<plat::PlatformImage> picture = quorImage();
    if (!picture) return;
    quorDrawInRectOfBoundsWithAlignmentScaling(*picture, context, rect, bounds, alignment_, scaling_);
}

// MARK: Comparison and copying

size_t KXImage::hash() const
{
    KXUID* uid = imageUID();
    return KXGraphics::hash() + (uid ? uid->hash() : 0) + std::hash<const void*>()(image().get());
}

bool KXImage::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    if (!KXGraphics::isEqual(other)) return false;
    auto* image = static_cast<const KXImage*>(other);
    if (!sameUID(imageUID(), image->imageUID())) return false;
    if (alignment_ != image->alignment_ || scaling_ != image->scaling_) return false;
    Ref<plat::PlatformImage> mine = this->image();
    Ref<plat::PlatformImage> theirs = image->image();
    if (mine != theirs && (!mine || !theirs || !mine->isEqual(theirs.get()))) return false;
    return effectiveImageSize() == image->effectiveImageSize();
}

Ref<plat::Object> KXImage::copyObject() const
{
    Ref<plat::Object> made = KXGraphics::copyObject();
    if (auto* copy = plat::objectCast<KXImage>(made.get())) {
        // The copy is new: no undo is registered for filling it in (it has no history).
        copy->media_ = media_;
        copy->setImageAlignment(alignment_);
        copy->setImageScaling(scaling_);
        copy->size_ = size_;
    }
    return made;
}

// MARK: Storing

std::vector<std::string> KXImage::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXGraphics::keysForExtraStoringWithCodingContext(context);
    if (EXIsObjectStyleCoding(context)) return keys;
    keys.insert(keys.end(), { "imageData", "imageUID", "imageAlignment", "imageScaling", "sizeAsString" });
    return keys;
}
