/*
 * Turns file URLs and plain paths into absolute paths and runs the C library's file calls on them.
 * One helper does the parsing and answers nothing for a URL it refuses; its callers raise an
 * exception for that, or hand it on where they answer an optional. Operations on paths go through
 * those on URLs, after a relative path gets a prefix that keeps it from being read as a URL. The
 * class holds no state, so each call looks at the disk afresh.
 */
#include "deckcore/audio/CAFileManager.h"

#include "deckcore/audio/CAException.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path a URL names, made absolute; none for a URL of another scheme or a malformed escape.
std::optional<std::string> fileSystemRepresentation(const std::string& url)
{
    if (url.empty()) return std::nullopt;
    std::string path;
    const std::string scheme = "file://";
    if (url.compare(0, scheme.size(), scheme) == 0) {
        std::string rest = url.substr(scheme.size());
        if (rest.compare(0, 9, "localhost") == 0) rest.erase(0, 9);
        if (rest.empty() || rest[0] != '/') return std::nullopt; // another host
        for (size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] != '%') {
                path += rest[i];
                continue;
            }
            if (i + 2 >= rest.size()) return std::nullopt;
            const int high = hexDigit(rest[i + 1]), low = hexDigit(rest[i + 2]);
            // %20 gives 2 * 16 + 0 = 32, a space; %00 is refused because a zero byte would end the
            // path early in the C calls.
            if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
            path += char(high * 16 + low);
            i += 2;
        }
    } else {
        // A scheme before any slash: not a file.
        const size_t colon = url.find(':');
        // With no slash at all, find answers npos, which is greater than any position, so "take:2"
        // is refused while "./take:2" passes.
        if (colon != std::string::npos && url.find('/') > colon) return std::nullopt;
        path = url;
    }
    if (path[0] != '/') {
        char* cwd = getcwd(nullptr, 0);
        if (!cwd) return std::nullopt;
        std::string base = cwd;
        free(cwd);
        // In the root folder the base is "/" already, so no second slash is added.
        path = base + (base.size() > 1 ? "/" : "") + path;
    }
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

int32_t statusForErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return kCAFileNotFoundErr;
    default:
        return kCAFileIOErr;
    }
}

} // namespace

CAFileManager& CAFileManager::GetDefaultManager()
{
    // Never deleted, so it can still be used while static objects are destroyed at exit.
    static CAFileManager* manager = new CAFileManager;
    return *manager;
}

void CAFileManager::FSSpecToFullPath(const FSSpec& spec, std::string& path)
{
    struct stat info { };
    // Existence is tested before length, so a long path to nothing reports kCAFileNotFoundErr.
    if (spec.path.empty() || ::stat(spec.path.c_str(), &info) != 0) throw CAException(kCAFileNotFoundErr);
    if (spec.path.size() >= 256) throw CAException(kCAFilePathTooLongErr);
    path = spec.path;
}

void CAFileManager::URLToFSRef(const std::string& url, FSRef& ref, bool* isDirectory)
{
    if (url.empty()) throw CAException(kCAFileNoURLErr);
    const std::optional<std::string> path = fileSystemRepresentation(url);
    if (!path || path->size() > 1024) throw CAException(kURLInvalidURLError);
    struct stat info { };
    if (::stat(path->c_str(), &info) != 0) throw CAException(statusForErrno(errno));
    ref.path = *path;
    if (isDirectory) *isDirectory = S_ISDIR(info.st_mode);
}

void CAFileManager::URLToFSSpec(const std::string& url, FSSpec& spec)
{
    FSRef ref;
    URLToFSRef(url, ref);
    spec.path = ref.path;
}

bool CAFileManager::FileExistsAtURL(const std::string& url, bool& isDirectory)
{
    // Any failure reads as absent, also a folder that may not be searched; `isDirectory` then
    // stays as it was.
    try {
        FSRef ref;
        URLToFSRef(url, ref, &isDirectory);
        return true;
    } catch (...) {
        return false;
    }
}

bool CAFileManager::FileExistsAtURL(const std::string& url)
{
    bool isDirectory = false;
    return FileExistsAtURL(url, isDirectory);
}

uint64_t CAFileManager::GetFileSize(const std::string& url)
{
    FSRef ref;
    URLToFSRef(url, ref);
    struct stat info { };
    if (::stat(ref.path.c_str(), &info) != 0) throw CAException(statusForErrno(errno));
    // st_blocks counts units of 512 bytes: 8 of them answer 4096, even for a file of one byte.
    return uint64_t(info.st_blocks) * 512u;
}

void CAFileManager::RemoveFileAtURL(const std::string& url)
{
    const std::optional<std::string> path = fileSystemRepresentation(url);
    if (!path) throw CAException(kURLInvalidURLError);
    if (::remove(path->c_str()) != 0) throw CAException(errno);
}

void CAFileManager::RemoveFileAtPath(const std::string& path)
{
    if (path.empty()) throw CAException(kCAFileNoURLErr);
    // A path is taken as it stands, never as a URL.
    RemoveFileAtURL(path[0] == '/' ? path : "./" + path);
}

void CAFileManager::PathToFSSpec(const std::string& path, FSSpec& spec, bool)
{
    if (path.empty()) throw CAException(kCAFileNoURLErr);
    URLToFSSpec(path[0] == '/' ? path : "./" + path, spec);
}

std::optional<std::string> CAFileManager::CopyFileSystemPath(const std::string& url)
{
    return fileSystemRepresentation(url);
}

std::optional<std::string> CAFileManager::CreateFileSystemRepresentation(const std::string& url)
{
    return fileSystemRepresentation(url);
}

void CAFileManager::CreateFileAtURL(const std::string& url)
{
    const std::optional<std::string> path = fileSystemRepresentation(url);
    if (!path) throw CAException(errno ? errno : EINVAL);
    if (FileExistsAtURL(url)) {
        if (GetFileSize(url) == 0) {
            // Whole blocks: a file of a few bytes may still take none (a short file stored in
            // its inode), so the length decides whether it is empty.
            struct stat info { };
            if (::stat(path->c_str(), &info) == 0 && info.st_size == 0) return;
        }
        // Removed and made anew instead of cut to length 0, so a process that still has the old
        // file open keeps its data.
        if (::remove(path->c_str()) != 0) throw CAException(errno);
    }
    const int fd = ::open(path->c_str(), O_CREAT | O_RDWR, 0600);
    if (fd < 0) throw CAException(errno);
    ::close(fd);
}

void CAFileManager::CreateFileAtPath(const std::string& path)
{
    if (path.empty()) throw CAException(kCAFileNoURLErr);
    CreateFileAtURL(path[0] == '/' ? path : "./" + path);
}
