/*
 * Chooses between installed services and a set of defaults, and makes the temporary movie copies
 * that the defaults offer. The installed pointer is the only shared state: `install` swaps it and
 * `current` reads it on each call, so a change takes effect at the next request.
 */
#include "deckcore/media/KXMediaZipStreamingServices.h"

#include "deckcore/media/KXMediaRepresentation.h"
#include "deckcore/storage/KXTemporaryFilesManager.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "platform/foundation/FilePath.h"

#include <atomic>

namespace {

// Not owned: whoever installs services must keep them alive until they are replaced.
std::atomic<KXMediaZipStreamingServices*> mediaZipStreamingServicesInstalledServices { nullptr };

KXMediaZipStreamingServices& defaultServices()
{
    // Never deleted, so a reference from `current` stays good even while the process is shutting
    // down.
    static KXMediaZipStreamingServices* services = new KXMediaZipStreamingServices; // kept for the process
    return *services;
}

} // namespace

KXMediaZipStreamingServices& KXMediaZipStreamingServices::current()
{
    KXMediaZipStreamingServices* services = mediaZipStreamingServicesInstalledServices.load(std::memory_order_acquire);
    return services ? *services : defaultServices();
}

KXMediaZipStreamingServices* KXMediaZipStreamingServices::install(KXMediaZipStreamingServices* services)
{
    // The release half pairs with the acquire load in `current`, so services seen there are fully
    // built.
    return mediaZipStreamingServicesInstalledServices.exchange(services, std::memory_order_acq_rel);
}

std::optional<std::string> KXMediaZipStreamingServices::pathToFlattenMediaAtPath(const std::string& path)
{
    std::optional<std::string> copy
        = KXTemporaryFilesManager::generatedTempFilePathWithExtension(plat::filepath::extension(path));
    // The copy must succeed as well as the name: a path is answered only when the file was
    // written.
    if (!copy || !copyFileWithResForkToPath(path, *copy, nullptr)) return std::nullopt;
    return copy;
}

std::optional<std::string> KXMediaZipStreamingServices::pathToFlattenMediaForData(const plat::Data& data)
{
    std::optional<std::string> path = KXTemporaryFilesManager::generatedTempFilePathWithExtension("mov");
    if (!path || !KXMediaWriteFile(*path, data, true)) return std::nullopt;
    return path;
}
