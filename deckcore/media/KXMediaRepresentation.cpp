/*
 * Supplies what media representations share: the choice of purge services, the single report that
 * a purgeable object is going, and reading and writing whole files. A representation asks for the
 * current services once, in its constructor, and its last release reports to those same services.
 * The installed pointer and the reported flag are atomics, so no lock is taken here.
 */
#include "deckcore/media/KXMediaRepresentation.h"

#include "deckcore/media/KXPurgableObjectRegistry.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/UUID.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QUOR_DEFINE_PROTOCOL(KXPurgableObject, "KXPurgableObject")
QUOR_DEFINE_PROTOCOL(KXSaveOperationQueueObject, "KXSaveOperationQueueObject")
QUOR_DEFINE_CLASS(KXMediaRepresentation, "KXMediaRepresentation")

namespace {

// Borrowed, not owned; null makes current() fall back to the shared registry.
std::atomic<KXMediaPurgeServices*> installedServices { nullptr };

} // namespace

void KXMediaPurgeServices::removeFileAtPath(const std::string& path)
{
    if (!path.empty()) ::unlink(path.c_str()); // errors ignored
}

KXMediaPurgeServices& KXMediaPurgeServices::current()
{
    KXMediaPurgeServices* services = installedServices.load(std::memory_order_acquire);
    return services ? *services : KXPurgableObjectRegistry::sharedRegistry();
}

KXMediaPurgeServices* KXMediaPurgeServices::install(KXMediaPurgeServices* services)
{
    // The release half pairs with the acquire load in current(), so a thread that sees the new
    // pointer also sees the object behind it fully built.
    return installedServices.exchange(services, std::memory_order_acq_rel);
}

void KXMediaRepresentation::lastRelease() const { reportGone(); }

void KXMediaRepresentation::reportGone() const
{
    // A cross-cast, since only subclasses add KXPurgableObject; it must run before the subclass
    // part is destroyed, or it would find nothing.
    auto* purgable = dynamic_cast<const KXPurgableObject*>(this);
    if (purgable && !goneReported_.exchange(true, std::memory_order_acq_rel))
        purgeServices().purgableObjectDidPurgeOrDie(const_cast<KXPurgableObject*>(purgable));
}

std::optional<plat::Data> KXMediaReadFile(const std::string& path)
{
    if (path.empty()) return std::nullopt;
    plat::ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    struct stat st;
    // Checks the open descriptor rather than the path, so the file tested is the file read.
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(st.st_size));
    if (!plat::readToEnd(fd.fd, bytes)) return std::nullopt;
    return plat::Data(std::move(bytes));
}

bool KXMediaWriteFile(const std::string& path, const plat::Data& data, bool atomically)
{
    if (path.empty()) return false;
    // GCC 12 falsely reports an overlapping copy (-Wrestrict) for a one-letter string literal put
    // before a string (or assigned to one), so the letter goes in as a char.
    const std::string target = atomically
        ? plat::filepath::appending(plat::filepath::parentOrCurrent(path), '.' + plat::UUID::generate().string())
        : path;
    plat::ScopedFd fd(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (atomically ? O_EXCL : 0), 0644));
    if (!fd) return false;
    bool written = plat::writeAll(fd.fd, data.bytes(), data.size());
    // The hidden file lies in the target's folder because rename cannot cross file systems;
    // readers see either the old contents or the new.
    if (written && atomically) written = ::rename(target.c_str(), path.c_str()) == 0;
    if (!written) ::unlink(target.c_str());
    return written;
}
