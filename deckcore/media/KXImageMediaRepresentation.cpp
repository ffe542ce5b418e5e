#include "deckcore/media/KXImageMediaRepresentation.h"

#include "deckcore/util/graphics/KXPDFArtBoxImageRep.h"
#include "deckcore/util/graphics/NSImage+KXImageCreation.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "platform/graphics/BitmapImageRep.h"

#include <limits>

QUOR_DEFINE_CLASS(KXImageMediaRepresentation, "KXImageMediaRepresentation", [](plat::Class& c) {
    c.adopt(KXPurgableObject::protocol());
    c.adopt(KXSaveOperationQueueObject::protocol());
})

plat::Ref<KXImageMediaRepresentation> KXImageMediaRepresentation::initWithImage(plat::PlatformImage* image)
{
    if (!image) return nullptr;
    auto rep = plat::make<KXImageMediaRepresentation>();
    rep->image_ = image;
    rep->purgeServices().purgableObjectDidUseData(rep.get());
    return rep;
}

KXImageMediaRepresentation::~KXImageMediaRepresentation()
{
    KXMediaPurgeServices& services = purgeServices();
    services.purgableObjectDidPurgeOrDie(this);
    if (!fileName_.empty()) services.removeFileAtPath(fileName_);
}

plat::Ref<plat::PlatformImage> KXImageMediaRepresentation::image()
{
    plat::Ref<plat::PlatformImage> picture;
    {
        std::lock_guard guard(imageLock_);
        // The file name is read under the contents' lock: a save that finishes meanwhile has
        // dropped the contents only once its file existed.
        if (!image_)
            if (const std::string file = fileName(); !file.empty()) image_ = quorImageWithContentsOfFile(file);
        isPurgePending_ = false;
        picture = image_;
    }
    purgeServices().purgableObjectDidUseData(this);
    return picture;
}

std::optional<plat::Data> KXImageMediaRepresentation::mediaData()
{
    plat::Ref<plat::PlatformImage> picture = image();
    if (!picture) return std::nullopt;
    plat::Data png = quorPNGRepresentation(*picture);
    if (png.empty()) return std::nullopt;
    return png;
}

void KXImageMediaRepresentation::prepareToPurge()
{
    purgeServices().saveObjectOnSeparateThread(this, plat::Ref<plat::Object>(this));
}

void KXImageMediaRepresentation::purge()
{
    {
        std::lock_guard guard(imageLock_);
        isPurgePending_ = true;
    }
    purgeIfNeeded();
}

bool KXImageMediaRepresentation::purgeIfNeeded()
{
    bool purged = false;
    {
        std::lock_guard guard(imageLock_);
        if (!fileName().empty() && isPurgePending_ && image_) {
            image_.reset();
            isPurgePending_ = false;
            purged = true;
        }
    }
    if (purged) purgeServices().purgableObjectDidPurgeOrDie(this);
    return purged;
}

void KXImageMediaRepresentation::writeDataToFileInSeparateThread()
{
    plat::Ref<plat::PlatformImage> picture;
    {
        std::lock_guard imageGuard(imageLock_);
        picture = image_;
    }
    if (picture && fileName().empty()) {
        KXMediaPurgeServices& services = purgeServices();
        // Asked for with no lock held: the services take locks of their own.
        std::optional<std::string> file = services.createUniqueFileInTempFolder();
        bool kept = false;
        if (file) {
            plat::Data tiff = quorRepresentationUsingTypeProperties(*picture, plat::BitmapImageFileType::TIFF);
            std::lock_guard guard(fileNameLock_);
            if (fileName_.empty() && !tiff.empty() && KXMediaWriteFile(*file, tiff, true)) {
                fileName_ = *file;
                kept = true;
            }
        }
        if (file && !kept) services.removeFileAtPath(*file);
    }
    purgeIfNeeded();
}

std::string KXImageMediaRepresentation::fileName() const
{
    std::lock_guard guard(fileNameLock_);
    return fileName_;
}

bool KXImageMediaRepresentation::isPurged() const
{
    std::lock_guard guard(imageLock_);
    return !image_;
}

uint32_t KXImageMediaRepresentation::purgableSize()
{
    plat::Ref<plat::PlatformImage> picture;
    {
        std::lock_guard guard(imageLock_);
        picture = image_;
    }
    if (!picture) return 0;
    uint64_t size = 0;
    for (const plat::Ref<plat::ImageRep>& rep : picture->representations()) {
        if (auto* bitmap = plat::objectCast<plat::BitmapImageRep>(rep.get())) {
            size += bitmap->byteCount();
        } else if (auto* pdf = plat::objectCast<KXPDFArtBoxImageRep>(rep.get())) {
            // The page is held as its document's bytes; a page drawn at its size costs about
            // its pixels once drawn, which is what stays in memory.
            size += uint64_t(pdf->pixelsWide() > 0 ? pdf->pixelsWide() : int64_t(pdf->size().width))
                * uint64_t(pdf->pixelsHigh() > 0 ? pdf->pixelsHigh() : int64_t(pdf->size().height)) * 4;
        } else {
            size += uint64_t(rep->bitsPerSample()) * uint64_t(rep->pixelsWide()) * uint64_t(rep->pixelsHigh()) / 2;
        }
    }
    return uint32_t(std::min<uint64_t>(size, std::numeric_limits<uint32_t>::max()));
}
