/*
 * Hands out unique paths in one folder of the process and keeps a map from canonical path to
 * number of uses, which decides when a file is deleted. A caller first gets a path, makes the
 * file, then registers it; each later holder registers again, and each one unregisters when done.
 * The map is shared by all threads and is touched only under `lock_`, while paths are
 * canonicalized before locking because that asks the file system. The folder object lives apart
 * from the map and is not covered by that lock.
 */
#include "deckcore/storage/KXTemporaryFilesManager.h"

#include "deckcore/storage/KXPrivateTemporaryFolder.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/UUID.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

QUOR_DEFINE_CLASS(KXTemporaryFilesManager, "KXTemporaryFilesManager")

namespace {

KXPrivateTemporaryFolder& folder()
{
    // A local static is built once even when several threads arrive together, and as a pointer it
    // is not destroyed at exit under a late caller.
    static KXPrivateTemporaryFolder* shared = new KXPrivateTemporaryFolder; // kept for the process
    return *shared;
}

// "a/./b/../c" -> "a/c" on the text alone; ".." above the root stays at the root.
std::string lexicallyNormal(std::string_view path)
{
    std::vector<std::string> kept;
    for (const std::string& part : plat::filepath::components(path)) {
        // The root part is dropped because the join below puts "/" before each kept part, so the
        // result is absolute whatever came in.
        if (part == "/" || part == ".") continue;
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::string out;
    for (const std::string& part : kept) out += "/" + part;
    return out.empty() ? "/" : out;
}

} // namespace

KXTemporaryFilesManager* KXTemporaryFilesManager::sharedTemporaryFilesManager()
{
    static KXTemporaryFilesManager* shared = new KXTemporaryFilesManager; // never freed
    return shared;
}

std::optional<std::string> KXTemporaryFilesManager::tempFolderPath() { return folder().path(); }

std::string KXTemporaryFilesManager::generatedUID() { return plat::UUID::generate().string(); }

std::optional<std::string> KXTemporaryFilesManager::generatedTempFilePathWithExtension(std::string_view extension)
{
    std::optional<std::string> folderPath = tempFolderPath();
    if (!folderPath) return std::nullopt;
    std::string name = generatedUID();
    // Appended piece by piece: GCC 12 falsely reports an overlapping copy (-Wrestrict) for
    // "." + string.
    if (!extension.empty()) {
        // The extension comes without its dot: "mov" gives a name ending in ".mov".
        name += '.';
        name += extension;
    }
    return plat::filepath::appending(*folderPath, name);
}

void KXTemporaryFilesManager::registerIfFileIsTemp(const std::string& path)
{
    KXTemporaryFilesManager* manager = sharedTemporaryFilesManager();
    const std::string key = canonicalPath(path);
    std::lock_guard guard(manager->lock_);
    // Lookup and increment happen under one lock, so the last holder cannot drop the entry in
    // between.
    auto found = manager->files_.find(key);
    if (found != manager->files_.end()) ++found->second;
}

void KXTemporaryFilesManager::clean() { folder().remove(); }

std::string KXTemporaryFilesManager::canonicalPath(std::string_view path)
{
    std::string absolute(path);
    if (absolute.empty()) return absolute;
    if (absolute[0] != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd)) absolute = plat::filepath::appending(cwd, absolute);
    }
    absolute = lexicallyNormal(absolute);
    const std::string name = plat::filepath::lastComponent(absolute);
    const std::string parent = plat::filepath::parent(absolute);
    // Only the folder is resolved, so the file need not exist yet, and a name that is itself a
    // link keeps its own key. Where /tmp links to /private/tmp, "/tmp/a/../x.mov" becomes
    // "/tmp/x.mov" and then "/private/tmp/x.mov".
    if (char* real = ::realpath(parent.c_str(), nullptr)) {
        std::string resolved = plat::filepath::appending(real, name);
        std::free(real);
        return resolved;
    }
    return absolute;
}

void KXTemporaryFilesManager::registerTempFileAtPath(const std::string& path)
{
    if (path.empty()) return;
    const std::string key = canonicalPath(path);
    std::lock_guard guard(lock_);
    ++files_[key];
}

void KXTemporaryFilesManager::unregisterTempFileAtPath(const std::string& path)
{
    if (path.empty()) return;
    bool remove = false;
    const std::string key = canonicalPath(path);
    {
        std::lock_guard guard(lock_);
        auto found = files_.find(key);
        if (found == files_.end()) return;
        // With two uses, the first call leaves 1 and keeps the file; the second erases the entry
        // and sets `remove`.
        if (found->second <= 1) {
            files_.erase(found);
            remove = true;
        } else {
            --found->second;
        }
    }
    if (remove) ::unlink(path.c_str()); // errors ignored: the file may be gone already
}

void KXTemporaryFilesManager::moveTempFileRegistration(const std::string& from, const std::string& to)
{
    if (from.empty() || to.empty()) return;
    const std::string fromKey = canonicalPath(from), toKey = canonicalPath(to);
    std::lock_guard guard(lock_);
    auto found = files_.find(fromKey);
    if (found == files_.end()) return;
    // An entry never stays at 0, as being in the map means being in use. When both keys are equal,
    // a count of 1 is erased and then made again as 1, so nothing changes.
    if (--found->second == 0) files_.erase(found);
    ++files_[toKey];
}

bool KXTemporaryFilesManager::containsTempFileAtPath(const std::string& path) const
{
    return useCountOfTempFileAtPath(path) > 0;
}

uint64_t KXTemporaryFilesManager::useCountOfTempFileAtPath(const std::string& path) const
{
    if (path.empty()) return 0;
    const std::string key = canonicalPath(path);
    std::lock_guard guard(lock_);
    auto found = files_.find(key);
    return found == files_.end() ? 0 : found->second;
}
