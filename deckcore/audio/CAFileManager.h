// File utilities of the audio library: between file URLs, paths and file references, and the
// creation, measuring and removal of the files recordings and exports write.
//
// A URL is a "file:" URL ("file:///tmp/a%20b.aiff", "file://localhost/tmp/x") or a plain path,
// which stands for the file URL of that path (a relative path is taken from the current folder);
// an empty string is no URL. A file reference names a file or folder that exists, by its absolute
// path.
//
// Failures raise CAException with a status: -114 for a missing URL or path, -30773 for a URL that
// names no file (another scheme), -43 for a file that does not exist, the `errno` value where the
// C library's remove and open fail. FileExistsAtURL and the operations answering an optional
// report failure by their answer instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A reference to an existing file or folder.
struct FSRef {
    std::string path;
};
// The older form of a file reference; the same here.
struct FSSpec {
    std::string path;
};

inline constexpr int32_t kCAFileNoURLErr = -114;
inline constexpr int32_t kURLInvalidURLError = -30773;
inline constexpr int32_t kCAFileNotFoundErr = -43;
inline constexpr int32_t kCAFileIOErr = -36;
inline constexpr int32_t kCAFilePathTooLongErr = -2110;

class CAFileManager {
public:
    // One shared instance, made on first use and kept to the end of the process.
    static CAFileManager& GetDefaultManager();

    virtual ~CAFileManager() = default;

    // The full path of a reference, at most 255 bytes (longer: kCAFilePathTooLongErr).
    void FSSpecToFullPath(const FSSpec& spec, std::string& path);
    void URLToFSRef(const std::string& url, FSRef& ref, bool* isDirectory = nullptr);
    void URLToFSSpec(const std::string& url, FSSpec& spec);
    // Never raises.
    bool FileExistsAtURL(const std::string& url, bool& isDirectory);
    bool FileExistsAtURL(const std::string& url);
    // Bytes the file takes on disk (whole blocks), not its length: an empty file answers 0.
    uint64_t GetFileSize(const std::string& url);
    void RemoveFileAtURL(const std::string& url);
    void RemoveFileAtPath(const std::string& path);
    void PathToFSSpec(const std::string& path, FSSpec& spec, bool isDirectory);
    // The absolute path of the URL, or none.
    std::optional<std::string> CopyFileSystemPath(const std::string& url);
    // The path's bytes (UTF-8) as the C library takes them, or none.
    std::optional<std::string> CreateFileSystemRepresentation(const std::string& url);
    // Leaves an empty file with mode 0600 at the URL: an empty file there stays as it is, one
    // with data is removed and made again.
    void CreateFileAtURL(const std::string& url);
    void CreateFileAtPath(const std::string& path);

private:
    CAFileManager() = default;
};
