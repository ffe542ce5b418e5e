#include "deckcore/media/KXMediaDataRepresentation.h"

#include "deckcore/util/graphics/KXPDFArtBoxImageRep.h"

#include <limits>

QUOR_DEFINE_CLASS(KXMediaDataRepresentation, "KXMediaDataRepresentation", [](plat::Class& c) {
    c.adopt(KXPurgableObject::protocol());
    c.adopt(KXSaveOperationQueueObject::protocol());
})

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
    std::optional<plat::Data> data = other->mediaData();
    if (!data) return nullptr;
    return initWithDataMediaType(*data, std::move(mediaType));
}

KXMediaDataRepresentation::~KXMediaDataRepresentation()
{
    KXMediaPurgeServices& services = purgeServices();
    services.purgableObjectDidPurgeOrDie(this);
    if (!fileName_.empty()) services.removeFileAtPath(fileName_);
}

std::optional<plat::Data> KXMediaDataRepresentation::mediaData()
{
    std::optional<plat::Data> bytes;
    {
        std::lock_guard guard(dataLock_);
        // The file name is read under the contents' lock: a save that finishes meanwhile has
        // dropped the contents only once its file existed.
        if (!data_)
            if (const std::string file = fileName(); !file.empty()) data_ = KXMediaReadFile(file);
        isPurgePending_ = false;
        bytes = data_;
    }
    purgeServices().purgableObjectDidUseData(this);
    return bytes;
}

plat::Value KXMediaDataRepresentation::GPSDictionary()
{
    std::optional<plat::Data> bytes = mediaData();
    if (!bytes) return {};
    return GPSDictionaryFromPictureData(*bytes);
}

void KXMediaDataRepresentation::prepareToPurge()
{
    purgeServices().saveObjectOnSeparateThread(this, plat::Ref<plat::Object>(this));
}

void KXMediaDataRepresentation::purge()
{
    {
        std::lock_guard guard(dataLock_);
        isPurgePending_ = true;
    }
    purgeIfNeeded();
}

bool KXMediaDataRepresentation::purgeIfNeeded()
{
    bool purged = false;
    {
        std::lock_guard guard(dataLock_);
        if (!fileName().empty() && isPurgePending_ && data_) {
            data_.reset();
            isPurgePending_ = false;
            purged = true;
        }
    }
    if (purged) purgeServices().purgableObjectDidPurgeOrDie(this);
    return purged;
}

void KXMediaDataRepresentation::writeDataToFileInSeparateThread()
{
    std::optional<plat::Data> bytes;
    {
        std::lock_guard dataGuard(dataLock_);
        bytes = data_;
    }
    if (bytes && fileName().empty()) {
        KXMediaPurgeServices& services = purgeServices();
        // Asked for with no lock held: the services take locks of their own.
        std::optional<std::string> file = services.createUniqueFileInTempFolder();
        bool kept = false;
        if (file) {
            std::lock_guard guard(fileNameLock_);
            if (fileName_.empty() && KXMediaWriteFile(*file, *bytes, false)) {
                fileName_ = *file;
                kept = true;
            }
        }
        if (file && !kept) services.removeFileAtPath(*file);
    }
    purgeIfNeeded();
}

std::string KXMediaDataRepresentation::fileName() const
{
    std::lock_guard guard(fileNameLock_);
    return fileName_;
}

bool KXMediaDataRepresentation::isPurged() const
{
    std::lock_guard guard(dataLock_);
    return !data_;
}

uint32_t KXMediaDataRepresentation::purgableSize()
{
    std::lock_guard guard(dataLock_);
    if (!data_) return 0;
    return uint32_t(std::min<uint64_t>(data_->size(), std::numeric_limits<uint32_t>::max()));
}
