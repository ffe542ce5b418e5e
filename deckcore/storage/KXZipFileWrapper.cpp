/*
 * Ties a file wrapper to a path on disk and, for a temporary file, to the shared manager's count
 * of its holders. The factory sets the path and takes the registration, the destructor gives it
 * back, and reads in between open the path afresh. A wrapper made without the factory has no path
 * and falls back to the base class.
 */
#include "deckcore/storage/KXZipFileWrapper.h"

#include "deckcore/storage/KXTemporaryFilesManager.h"
#include "platform/foundation/FileSystem.h"
#include "platform/runtime/Format.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

QUOR_DEFINE_CLASS(KXZipFileWrapper, "KXZipFileWrapper")

plat::Ref<KXZipFileWrapper> KXZipFileWrapper::fileWrapperWithPath(const std::string& path, plat::Error* error)
{
    auto wrapper = plat::make<KXZipFileWrapper>();
    // A failure here returns before anything is registered, so the destructor of the dropped
    // wrapper has nothing to give back.
    if (!wrapper->setContentsFile(path, error)) return nullptr;
    wrapper->filePath_ = path;
    KXTemporaryFilesManager* temporary = KXTemporaryFilesManager::sharedTemporaryFilesManager();
    if (temporary->containsTempFileAtPath(path)) {
        temporary->registerTempFileAtPath(path);
        // Set only beside a registration, so that the destructor's unregistering matches it one
        // for one.
        wrapper->registered_ = true;
    }
    return wrapper;
}

KXZipFileWrapper::~KXZipFileWrapper()
{
    if (registered_) KXTemporaryFilesManager::sharedTemporaryFilesManager()->unregisterTempFileAtPath(filePath_);
}

plat::Data KXZipFileWrapper::regularFileContents() const
{
    if (filePath_.empty()) return plat::FileWrapper::regularFileContents();
    plat::ScopedFd fd(::open(filePath_.c_str(), O_RDONLY | O_CLOEXEC));
    std::vector<uint8_t> bytes;
    if (!fd || !plat::readToEnd(fd.fd, bytes)) {
        plat::log("KXZipFileWrapper: " + filePath_ + " cannot be read: " + std::strerror(errno));
        return {};
    }
    return plat::Data(std::move(bytes));
}

bool KXZipFileWrapper::writeToFile(const std::string& path, bool atomically, plat::Error* error)
{
    return writeToPath(path, atomically ? unsigned(WritingAtomic) : 0u, error);
}

std::string quorContentFilePath(const plat::FileWrapper& wrapper)
{
    if (auto* file = dynamic_cast<const KXZipFileWrapper*>(&wrapper)) return file->quorContentFilePath();
    return wrapper.contentsFilePath();
}
