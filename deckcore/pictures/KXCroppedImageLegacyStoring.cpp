#include "deckcore/pictures/KXCroppedImageLegacyStoring.h"

#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXImageObjectAttributes.h"
#include "deckcore/pictures/KXCurrentImageDrawing.h"
#include "deckcore/util/geometry/KXGeometryText.h"

QUOR_DEFINE_CLASS(KXCroppedImageLegacyStoring, "KXCroppedImageLegacyStoring", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.adopt(KXPromisedMediaDataRepresentationOwner::protocol());
    using L = KXCroppedImageLegacyStoring;
    c.key<L>(
        "imageUID", [](const L& l) { return plat::Ref<KXUID>(const_cast<L&>(l).imageUID()); },
        [](L&, const plat::Value&) {});
    c.key<L>(
        "effectedImageBoundsAsString",
        [](const L& l) {
            std::optional<std::string> text = const_cast<L&>(l).effectedImageBoundsAsString();
            return text ? plat::Value(*text) : plat::Value();
        },
        [](L&, const plat::Value&) {});
})

plat::Ref<KXCroppedImageLegacyStoring> KXCroppedImageLegacyStoring::croppedImageLegacyStoringWithOwner(
    KXCroppedImageLegacyStoringOwner* owner)
{
    return owner ? plat::make<KXCroppedImageLegacyStoring>(owner) : nullptr;
}

KXCroppedImageLegacyStoring::~KXCroppedImageLegacyStoring()
{
    if (promisedMediaRepresentation_) promisedMediaRepresentation_->setOwner(nullptr);
}

plat::Object* KXCroppedImageLegacyStoring::imageObject() const
{
    return owner_ ? owner_->imageObjectForLegacyImageStoring(const_cast<KXCroppedImageLegacyStoring*>(this)) : nullptr;
}

KXNewMedia* KXCroppedImageLegacyStoring::legacyCroppedImageMedia()
{
    recreateLegacyCroppedImageMediaIfNeeded();
    return croppedImageMedia_.get();
}

void KXCroppedImageLegacyStoring::setLegacyCroppedImageMediaExternalMedia(KXNewMedia* media, bool external)
{
    croppedImageMedia_ = media;
    hasExternalMedia_ = external;
}

void KXCroppedImageLegacyStoring::recreateLegacyCroppedImageMediaIfNeeded()
{
    if (hasExternalMedia_ || !owner_) return;
    KXNewMedia* media = owner_->currentImageMediaForLegacyImageStoring();
    if (!media) return;
    if (shouldUsePromisedCroppedImageMedia()) media = promisedMedia();
    setLegacyCroppedImageMediaExternalMedia(media, false);
}

bool KXCroppedImageLegacyStoring::shouldUsePromisedCroppedImageMedia()
{
    auto* object = dynamic_cast<KXConcreteCardObject*>(imageObject());
    return object && object->hasEffectPerObject();
}

KXNewMedia* KXCroppedImageLegacyStoring::promisedMedia()
{
    if (promisedMedia_) return promisedMedia_.get();
    if (promisedMediaRepresentation_) promisedMediaRepresentation_->setOwner(nullptr);
    promisedMediaRepresentation_ = KXPromisedMediaDataRepresentation::initWithDataOwner(this);
    KXNewMedia* current = owner_ ? owner_->currentImageMediaForLegacyImageStoring() : nullptr;
    std::optional<std::string> name = current ? current->mediaName() : std::nullopt;
    plat::Ref<KXUID> uid = KXUID::UID();
    promisedMedia_ = KXNewMedia::initWithMediaUIDRepresentationName(uid.get(), promisedMediaRepresentation_, name);
    return promisedMedia_.get();
}

KXUID* KXCroppedImageLegacyStoring::imageUID()
{
    KXNewMedia* media = legacyCroppedImageMedia();
    return media ? media->mediaUID() : nullptr;
}

std::optional<std::string> KXCroppedImageLegacyStoring::effectedImageBoundsAsString()
{
    if (!imageObject()) return std::nullopt;
    plat::Ref<KXCurrentImageDrawing> drawing = KXCurrentImageDrawing::drawingForImageObject(imageObject());
    if (!drawing) return std::nullopt;
    return KXStringFromRect(drawing->imageBoundingRect());
}

std::string KXCroppedImageLegacyStoring::uniqueNameForPromisedMedia() { return KXUID::UID()->stringValue() + ".png"; }

std::optional<plat::Data> KXCroppedImageLegacyStoring::mediaDataForPromisedDataRepresentation(
    KXPromisedMediaDataRepresentation*)
{
    if (!imageObject()) return std::nullopt;
    plat::Ref<KXCurrentImageDrawing> drawing = KXCurrentImageDrawing::drawingForImageObject(imageObject());
    if (!drawing) return std::nullopt;
    return drawing->currentImagePNGRepresentationOfSize(nullptr);
}
