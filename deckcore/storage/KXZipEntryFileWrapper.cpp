/*
 * Ties an entry's location to a shared hold on its open archive and makes a new reader for each
 * request, so nothing read is cached here.
 */
#include "deckcore/storage/KXZipEntryFileWrapper.h"

#include "platform/runtime/Format.h"

QUOR_DEFINE_CLASS(KXZipEntryFileWrapper, "KXZipEntryFileWrapper")

plat::Ref<KXZipEntryFileWrapper> KXZipEntryFileWrapper::wrapperForEntry(
    std::shared_ptr<const KXZipArchiveFile> archive, const KXZipEntryLocation& location)
{
    auto wrapper = plat::make<KXZipEntryFileWrapper>();
    wrapper->archive_ = std::move(archive);
    wrapper->location_ = location;
    return wrapper;
}

KXZipEntryFileWrapper::~KXZipEntryFileWrapper() = default;

std::unique_ptr<KXZipEntryReader> KXZipEntryFileWrapper::reader() const
{
    // Each reader has its own position and damage state, so one reader's failure does not mark
    // another.
    return std::make_unique<KXZipEntryReader>(archive_, location_);
}

plat::Data KXZipEntryFileWrapper::regularFileContents() const
{
    // An empty entry and a failed read both return empty bytes; `reader()->readAll()` tells them
    // apart.
    std::optional<plat::Data> bytes = reader()->readAll();
    if (!bytes) {
        plat::log(
            "KXZipEntryFileWrapper: the entry \"" + preferredFilename() + "\" can no longer be read from its archive");
        return {};
    }
    return std::move(*bytes);
}
