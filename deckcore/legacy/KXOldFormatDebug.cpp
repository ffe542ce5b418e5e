/*
 * Tests the debug flag file and writes dump files into folders of the current user. Writing checks
 * the folder again on each call and turns the given name into a single path component first.
 */
#include "deckcore/legacy/KXOldFormatDebug.h"

#include "platform/foundation/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool KXOldFormatDebugFlagIsSet(const std::string& flagPath)
{
    struct stat status { };
    return ::lstat(flagPath.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
}

std::optional<std::string> KXOldFormatDebugFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat status { };
    // lstat looks at the link itself, so a link to a folder fails the directory test.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return std::nullopt;
    // Mode 0755 leaves 055 under the mask and is changed to 0700; 0700 leaves 0 and needs no
    // change.
    if ((status.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) return std::nullopt;
    return path;
}

std::string KXOldFormatDebugFileName(std::string name)
{
    for (char& c : name)
        if (c == '/') c = '_';
    if (name.empty() || name == "." || name == "..") name = "_";
    return name;
}

bool KXOldFormatWriteDebugFile(const std::string& folder, const std::string& name, const plat::Data& bytes)
{
    std::optional<std::string> checked = KXOldFormatDebugFolder(folder);
    if (!checked) return false;
    const std::string path = *checked + "/" + KXOldFormatDebugFileName(name);
    // O_NOFOLLOW: a link put in place of the file is not followed; an existing file of another
    // user cannot be opened for writing by this one.
    plat::ScopedFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) return false;
    struct stat status { };
    // Asks the open descriptor, not the path, so the file checked is the one written.
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) return false;
    return plat::writeAll(file.fd, bytes.bytes(), bytes.size());
}
