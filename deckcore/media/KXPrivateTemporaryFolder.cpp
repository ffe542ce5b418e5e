/*
 * Makes a randomly named folder, open to its owner only, when `path()` is first called, and takes
 * it away with its contents in `remove()`. One lock covers both.
 */
#include "deckcore/media/KXPrivateTemporaryFolder.h"

#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/UUID.h"

#include <fcntl.h>
#include <sys/stat.h>

std::optional<std::string> KXPrivateTemporaryFolder::path()
{
    std::lock_guard guard(lock_);
    if (path_) return path_;
    std::string made = plat::filepath::appending(quorSystemTemporaryFolder(), plat::UUID::generate().string());
    // Fails when the name already exists, so no existing folder is adopted. A failure is not
    // remembered: the next call tries a new name.
    if (::mkdir(made.c_str(), 0700) != 0) return std::nullopt;
    path_ = std::move(made);
    return path_;
}

void KXPrivateTemporaryFolder::remove()
{
    std::lock_guard guard(lock_);
    if (!path_) return;
    const std::string folder = std::move(*path_);
    // Forgotten before the tree is removed, so a later `path()` makes a new folder.
    path_.reset();
    (void)plat::filepath::removeTreeAt(AT_FDCWD, folder, folder, plat::filepath::TreeRemoval::Forced);
}
