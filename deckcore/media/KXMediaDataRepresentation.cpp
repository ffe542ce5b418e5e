/*
 * Keeps raw bytes with a media type and hands out copies of them. Reads by callers go through
 * useContents, which restores purged bytes, while saving and measuring look at the field under the
 * contents lock and leave a purged object purged.
 */
#include "deckcore/media/KXMediaDataRepresentation.h"

#include "deckcore/util/graphics/KXPDFArtBoxImageRep.h"

#include <limits>

QUOR_DEFINE_CLASS(KXMediaDataRepresentation, "KXMediaDataRepresentation")

plat::Ref<KXMediaDataRepresentation> KXMediaDataRepresentation::initWithDataMediaType(
    const plat::Data& data, std::string mediaType)
{
    auto rep = plat::make<KXMediaDataRepresentation>();
    rep->data_ = data;
    rep->mediaType_ = KXPDFArtBoxImageRep::canInitWithData(data) ? "pdf" : std::move(mediaType);
    rep->purgeServices().purgableObjectDidUseData(rep.get());
    return rep;
}

plat::Ref<KXMediaDataRepresentation> KXMediaDataRepresentation::initWithRepresentationMediaType(
    KXMediaRepresentation* other, std::string mediaType)
{
    if (!other) return nullptr;
    // Asking the other representation may make it load its contents. Empty bytes are accepted
    // here; only a missing value gives null.
    std::optional<plat::Data> data = other->mediaData();
    if (!data) return nullptr;
    return initWithDataMediaType(*data, std::move(mediaType));
}

std::optional<plat::Data> KXMediaDataRepresentation::mediaData()
{
    std::optional<plat::Data> bytes;
    useContents([&] { bytes = data_; });
    return bytes;
}

plat::Value KXMediaDataRepresentation::GPSDictionary()
{
    std::optional<plat::Data> bytes = mediaData();
    if (!bytes) return {};
    return GPSDictionaryFromPictureData(*bytes);
}

std::optional<plat::Data> KXMediaDataRepresentation::fileBytesOfContents()
{
    std::lock_guard guard(contentsLock());
    return data_;
}

uint32_t KXMediaDataRepresentation::purgableSize()
{
    std::lock_guard guard(contentsLock());
    // Purged bytes count as 0, whereas an empty but present block also measures 0 yet still holds
    // contents.
    if (!data_) return 0;
    return uint32_t(std::min<uint64_t>(data_->size(), std::numeric_limits<uint32_t>::max()));
}
