/*
 * Copies, moves, hard-links and removes file-system items named by URL, with an optional delegate
 * that can veto an operation or excuse its failure. Each request turns its URLs into paths, asks
 * the delegate, runs a std::filesystem helper that reports through an error_code, and converts a
 * failure into a Cocoa error. The delegate sees that error before the caller does. A true result
 * therefore means that there is no failure to report, not that the item was changed.
 */
#include "basekit/foundation/NSFileManager+NSEFileManagerLoading.h"
#include "basekit/foundation/NSURL+NSEURLLoading.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The write errors the platform layer has no names for.
enum : int64_t {
    FileWriteNoPermissionError = 513,
    FileWriteFileExistsError = 516,
};

plat::Error errorFor(const std::error_code& code, const std::string& path, const std::string& destination = {})
{
    // Codes without a branch below keep this general value; a full disk, for example, is reported
    // as an unknown write error.
    int64_t cocoa = plat::FileWriteUnknownError;
    if (code == std::errc::no_such_file_or_directory)
        cocoa = plat::FileNoSuchFileError;
    else if (code == std::errc::file_exists)
        cocoa = FileWriteFileExistsError;
    else if (code == std::errc::permission_denied || code == std::errc::operation_not_permitted)
        cocoa = FileWriteNoPermissionError;
    plat::Error error(plat::CocoaErrorDomain, cocoa, code.message());
    error.userInfo.set(plat::FilePathErrorKey, plat::Value(path));
    // Removal passes no destination, so its errors lack this key.
    if (!destination.empty()) error.userInfo.set("NSDestinationFilePath", plat::Value(destination));
    // The original number is kept here, since the mapping above folds several causes into one
    // Cocoa code.
    error.userInfo.set(plat::UnderlyingErrorKey,
        plat::Value::dict({ { "domain", plat::POSIXErrorDomain }, { "code", int64_t(code.value()) } }));
    return error;
}

bool itemExists(const fs::path& path)
{
    // symlink_status does not follow links, so a dangling link counts as existing. So does a path
    // whose status cannot be read, because its type is then something other than not_found.
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

// The copy or hard-link of one item, refusing to replace what is there.
std::error_code copyOrLink(const fs::path& from, const fs::path& to, bool link)
{
    std::error_code error;
    // The source is tested first, so a missing source with an occupied destination reports no such
    // file.
    if (!itemExists(from)) return std::make_error_code(std::errc::no_such_file_or_directory);
    // Without this test fs::copy would merge a directory into an existing one, or place a file
    // inside it.
    if (itemExists(to)) return std::make_error_code(std::errc::file_exists);
    fs::file_status status = fs::symlink_status(from, error);
    if (error) return error;
    // A link is recreated as a link, even for Operation::Link, so what it points to is neither
    // copied nor hard-linked.
    if (fs::is_symlink(status)) {
        fs::copy_symlink(from, to, error);
    } else if (link && fs::is_regular_file(status)) {
        fs::create_hard_link(from, to, error);
    } else {
        auto options = fs::copy_options::recursive | fs::copy_options::copy_symlinks;
        // A directory cannot itself be hard-linked portably, so linking one builds new directories
        // whose regular files are hard links to the originals.
        if (link) options |= fs::copy_options::create_hard_links;
        fs::copy(from, to, options, error);
    }
    return error;
}

std::error_code moveItem(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    if (!itemExists(from)) return std::make_error_code(std::errc::no_such_file_or_directory);
    // rename may silently replace an existing file, so an occupied destination has to be refused
    // beforehand.
    if (itemExists(to)) return std::make_error_code(std::errc::file_exists);
    fs::rename(from, to, error);
    // Success leaves here too, as an empty code also differs from cross_device_link. Only a move
    // between file systems goes on to copy and delete.
    if (error != std::errc::cross_device_link) return error;
    error = copyOrLink(from, to, false);
    // The source is deleted only after a complete copy. A failed copy leaves it in place, though
    // part of the destination may already exist.
    if (error) return error;
    // If this fails, the finished copy stays beside what is left of the source, and the move
    // reports the error.
    fs::remove_all(from, error);
    return error;
}

std::error_code removeItem(const fs::path& path)
{
    std::error_code error;
    // remove_all treats a missing path as success with nothing removed, so the absence has to be
    // turned into an error here.
    if (!itemExists(path)) return std::make_error_code(std::errc::no_such_file_or_directory);
    // Removes a directory with its contents; for a symbolic link the link goes and its target
    // stays.
    fs::remove_all(path, error);
    return error;
}

// The paths of the two URLs, or false with an empty error.
bool pathsOf(const std::string& sourceURL, const std::string* destinationURL, std::string& source,
    std::string& destination, plat::Error* error)
{
    std::optional<std::string> s = NSEURLPath(sourceURL);
    // Without a destination URL an empty path stands in, so the one test below serves both
    // one-item and two-item callers.
    std::optional<std::string> d = destinationURL ? NSEURLPath(*destinationURL) : std::optional<std::string>("");
    if (!s || !d) {
        plat::setError(error, plat::Error {});
        return false;
    }
    source = *s;
    destination = *d;
    return true;
}

enum class Operation { Copy, Move, Link };

bool twoItemOperation(Operation operation, const std::string& sourceURL, const std::string& destinationURL,
    plat::Error* error, NSEFileManagerDelegate* delegate)
{
    std::string source, destination;
    // Comes before the delegate is asked, so a URL that yields no path fails without consulting
    // it.
    if (!pathsOf(sourceURL, &destinationURL, source, destination, error)) return false;
    if (delegate) {
        bool go = operation == Operation::Copy
            ? delegate->fileManagerShouldCopyItemAtURLToURL(sourceURL, destinationURL)
            : operation == Operation::Move ? delegate->fileManagerShouldMoveItemAtURLToURL(sourceURL, destinationURL)
                                           : delegate->fileManagerShouldLinkItemAtURLToURL(sourceURL, destinationURL);
        // A veto counts as success and leaves *error untouched: refusing to copy A to B returns
        // true although B was not made.
        if (!go) return true;
    }
    std::error_code code = operation == Operation::Move ? moveItem(source, destination)
                                                        : copyOrLink(source, destination, operation == Operation::Link);
    if (!code) return true;
    // Built before the delegate is asked, because the delegate judges this error and the caller
    // receives the same one if it declines.
    plat::Error failure = errorFor(code, source, destination);
    if (delegate) {
        bool proceed = operation == Operation::Copy
            ? delegate->fileManagerShouldProceedAfterErrorCopyingItemAtURLToURL(failure, sourceURL, destinationURL)
            : operation == Operation::Move
            ? delegate->fileManagerShouldProceedAfterErrorMovingItemAtURLToURL(failure, sourceURL, destinationURL)
            : delegate->fileManagerShouldProceedAfterErrorLinkingItemAtURLToURL(failure, sourceURL, destinationURL);
        // An excused failure returns true and *error is not written, so the caller cannot tell it
        // from a completed operation.
        if (proceed) return true;
    }
    plat::setError(error, std::move(failure));
    return false;
}

} // namespace

bool NSEFileManagerCopyItemAtURLToURL(const std::string& sourceURL, const std::string& destinationURL,
    plat::Error* error, NSEFileManagerDelegate* delegate)
{
    return twoItemOperation(Operation::Copy, sourceURL, destinationURL, error, delegate);
}

bool NSEFileManagerMoveItemAtURLToURL(const std::string& sourceURL, const std::string& destinationURL,
    plat::Error* error, NSEFileManagerDelegate* delegate)
{
    return twoItemOperation(Operation::Move, sourceURL, destinationURL, error, delegate);
}

bool NSEFileManagerLinkItemAtURLToURL(const std::string& sourceURL, const std::string& destinationURL,
    plat::Error* error, NSEFileManagerDelegate* delegate)
{
    return twoItemOperation(Operation::Link, sourceURL, destinationURL, error, delegate);
}

bool NSEFileManagerRemoveItemAtURL(const std::string& url, plat::Error* error, NSEFileManagerDelegate* delegate)
{
    std::string path, unused;
    if (!pathsOf(url, nullptr, path, unused, error)) return false;
    // The same rule as for two items: a veto returns true and the item stays.
    if (delegate && !delegate->fileManagerShouldRemoveItemAtURL(url)) return true;
    std::error_code code = removeItem(path);
    if (!code) return true;
    plat::Error failure = errorFor(code, path);
    // With no delegate, or one that declines, the failure goes on to the caller.
    if (delegate && delegate->fileManagerShouldProceedAfterErrorRemovingItemAtURL(failure, url)) return true;
    plat::setError(error, std::move(failure));
    return false;
}
