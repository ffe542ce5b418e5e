#include "deckcore/storage/KXPrivateTemporaryFolder.h"

#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/UUID.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<std::string> KXPrivateTemporaryFolder::path()
{
    std::lock_guard guard(lock_);
    if (path_) {
        // Whatever cleans the system's temporary folder (or whoever chose it, through TMPDIR,
        // and then removed it) may have taken ours away; names in a folder that is gone would
        // fail every write, so a new folder takes its place. Something else standing under our
        // name now is not ours to use.
        struct stat status;
        if (::lstat(path_->c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid())
            return path_;
        path_.reset();
    }
    std::string made = plat::filepath::appending(quorSystemTemporaryFolder(), plat::UUID::generate().string());
    if (::mkdir(made.c_str(), 0700) != 0) return std::nullopt;
    path_ = std::move(made);
    return path_;
}

void KXPrivateTemporaryFolder::remove()
{
    std::lock_guard guard(lock_);
    if (!path_) return;
    const std::string folder = std::move(*path_);
    path_.reset();
    (void)plat::filepath::removeTreeAt(AT_FDCWD, folder, folder, plat::filepath::TreeRemoval::Forced);
}
