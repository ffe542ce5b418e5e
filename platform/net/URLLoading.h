// What downloads and requests have in common: the response a server gave, the error domain and
// codes of failed transfers, and the schemes the loader accepts.
//
// Only http, https and ftp are loaded. Any other scheme ("file:", "gopher:", "data:", ...) is
// refused before anything is contacted, and a redirect may only lead to one of the same three:
// a stack or an update list named by an address must never make the program read local files
// or speak another protocol on its behalf.
#pragma once

#include "platform/foundation/Error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

inline constexpr const char* URLErrorDomain = "NSURLErrorDomain";

// Codes of URLErrorDomain.
enum : int64_t {
    URLErrorUnknown = -1,
    URLErrorCancelled = -999,
    URLErrorBadURL = -1000,
    URLErrorTimedOut = -1001,
    URLErrorUnsupportedURL = -1002,
    URLErrorCannotFindHost = -1003,
    URLErrorCannotConnectToHost = -1004,
    URLErrorNetworkConnectionLost = -1005,
    URLErrorHTTPTooManyRedirects = -1007,
    URLErrorBadServerResponse = -1011,
    URLErrorSecureConnectionFailed = -1200,
    URLErrorCannotCreateFile = -3000,
    URLErrorCannotWriteToFile = -3003,
};

// The answer of the server to the final request (after redirects).
struct URLResponse {
    std::string url; // the address that answered
    long statusCode = 0; // the HTTP status, or the FTP reply code
    int64_t expectedContentLength = -1; // -1 when the server did not say
    std::string mimeType; // the Content-Type's type, without its parameters; empty when none
    std::string contentDisposition; // the Content-Disposition field as sent; empty when none

    // The name to save the body under: Content-Disposition's "filename*" (RFC 5987, UTF-8 only)
    // or "filename", else the address's last path component (percent-decoded), else "Unknown".
    // Never a path: folder parts are dropped (what follows the last "/" or "\"), and so are
    // control characters; a name that is then empty, "." or ".." is not taken.
    std::string suggestedFilename() const;
};

// The response a block of HTTP header lines describes (a status line, then "Name: value" fields,
// CRLF or LF; folded lines joined). Where the block holds several responses (redirects, "100
// Continue"), the last one counts. `url` is the address that answered. Fields that do not parse
// are skipped; a status line that does not parse leaves the status 0.
URLResponse responseFromHeaderBlock(const std::string& url, std::string_view block);

// Whether `url` parses and names one of the loaded schemes (compared without regard to case).
// On refusal, the error says why: URLErrorBadURL for an address that does not parse,
// URLErrorUnsupportedURL for another scheme.
bool isLoadableURL(const std::string& url, Error* error = nullptr);

} // namespace plat
