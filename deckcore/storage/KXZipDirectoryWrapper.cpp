/*
 * Makes named folder wrappers and translates two yes-or-no choices into the option bits of the
 * inherited `writeToPath`, which does the writing and gives the result.
 */
#include "deckcore/storage/KXZipDirectoryWrapper.h"

QUOR_DEFINE_CLASS(KXZipDirectoryWrapper, "KXZipDirectoryWrapper")

KXZipDirectoryWrapper::~KXZipDirectoryWrapper() = default;

plat::Ref<KXZipDirectoryWrapper> KXZipDirectoryWrapper::directoryWrapper(const std::string& preferredFilename)
{
    auto wrapper = plat::make<KXZipDirectoryWrapper>();
    wrapper->setPreferredFilename(preferredFilename);
    return wrapper;
}

bool KXZipDirectoryWrapper::writeToFile(
    const std::string& path, bool atomically, bool updateFilenames, plat::Error* error)
{
    // The bits are independent: both false gives 0, both true gives the two combined.
    unsigned options
        = (atomically ? unsigned(WritingAtomic) : 0u) | (updateFilenames ? unsigned(WritingWithNameUpdating) : 0u);
    return writeToPath(path, options, error);
}
