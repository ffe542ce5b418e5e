// The URL-based item operations of NSFileManager(NSEFileManagerLoading): copy, move, link and
// remove, for file URLs (NSURL+NSEURLLoading.h), with the file manager's delegate asked the URL
// questions. The platform layer has no file-manager object, so the delegate is passed in.
//
//   bool ok = NSEFileManagerCopyItemAtURLToURL(from, to, &error, &delegate);
//
// Each answers true on success, or when the delegate declined the item (a deliberate stop is
// no failure), and false with `error` filled otherwise. A URL that names no path (not a file
// URL) gives false with an empty error, as the original gave nil. Errors of the underlying
// operation are in the Cocoa domain: 4 (no such item), 516 (the destination exists), 513 (not
// permitted), 512 (other write errors, the POSIX error under "NSUnderlyingError"), with the
// paths under "NSFilePath" and "NSDestinationFilePath".
//
// Folders are copied and linked with everything in them (links are copied as links, never
// followed); linking makes hard links of the regular files. Moving across file systems copies
// and then removes. The delegate is asked once per operation, about the item the call names.
#pragma once

#include "platform/foundation/Error.h"

#include <string>

// The file manager delegate's URL questions; the defaults are what a delegate that does not
// answer a question gives.
class NSEFileManagerDelegate {
public:
    virtual ~NSEFileManagerDelegate() = default;
    virtual bool fileManagerShouldCopyItemAtURLToURL(const std::string&, const std::string&) { return true; }
    virtual bool fileManagerShouldProceedAfterErrorCopyingItemAtURLToURL(
        const plat::Error&, const std::string&, const std::string&)
    {
        return false;
    }
    virtual bool fileManagerShouldMoveItemAtURLToURL(const std::string&, const std::string&) { return true; }
    virtual bool fileManagerShouldProceedAfterErrorMovingItemAtURLToURL(
        const plat::Error&, const std::string&, const std::string&)
    {
        return false;
    }
    virtual bool fileManagerShouldLinkItemAtURLToURL(const std::string&, const std::string&) { return true; }
    virtual bool fileManagerShouldProceedAfterErrorLinkingItemAtURLToURL(
        const plat::Error&, const std::string&, const std::string&)
    {
        return false;
    }
    virtual bool fileManagerShouldRemoveItemAtURL(const std::string&) { return true; }
    virtual bool fileManagerShouldProceedAfterErrorRemovingItemAtURL(const plat::Error&, const std::string&)
    {
        return false;
    }
};

// copyItemAtURL:toURL:error:, moveItemAtURL:toURL:error:, linkItemAtURL:toURL:error:,
// removeItemAtURL:error:
[[nodiscard]] bool NSEFileManagerCopyItemAtURLToURL(const std::string& sourceURL, const std::string& destinationURL,
    plat::Error* error = nullptr, NSEFileManagerDelegate* delegate = nullptr);
[[nodiscard]] bool NSEFileManagerMoveItemAtURLToURL(const std::string& sourceURL, const std::string& destinationURL,
    plat::Error* error = nullptr, NSEFileManagerDelegate* delegate = nullptr);
[[nodiscard]] bool NSEFileManagerLinkItemAtURLToURL(const std::string& sourceURL, const std::string& destinationURL,
    plat::Error* error = nullptr, NSEFileManagerDelegate* delegate = nullptr);
[[nodiscard]] bool NSEFileManagerRemoveItemAtURL(
    const std::string& url, plat::Error* error = nullptr, NSEFileManagerDelegate* delegate = nullptr);
