/*
 * Checks addresses before loading, prepares libcurl handles and turns their outcome into the
 * platform's responses and errors. A caller passes the address through isLoadableURL, which also
 * starts libcurl, then sets the common options on its own handle and performs the transfer.
 * Afterwards it reads the response from the same handle, or has the result code translated into an
 * error. The one state shared between calls is the flag of the single start.
 */
#include "platform/net/CurlSupport.h"

#include <cctype>
#include <memory>
#include <mutex>

namespace plat {

namespace {

// isLoadableURL names the same three schemes in its own test, so a change here has to be made
// there too.
constexpr const char* kLoadedProtocols = "http,https,ftp";
// As many as a browser follows before giving up on a loop.
constexpr long kMaximumRedirects = 16;

Error urlError(int64_t code, const std::string& url, std::string description)
{
    Error error(URLErrorDomain, code, std::move(description));
    error.userInfo.set(URLErrorKey, Value(url));
    return error;
}

} // namespace

std::string net::schemeOf(const std::string& url)
{
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(url[0]))) return {};
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
        scheme += static_cast<char>(std::tolower(c));
    }
    return scheme;
}

bool isLoadableURL(const std::string& url, Error* error)
{
    // The scheme is judged first, so that a refused one ("data:,x" has no host) is told apart
    // from a malformed address.
    std::string scheme = net::schemeOf(url);
    if (!scheme.empty() && scheme != "http" && scheme != "https" && scheme != "ftp") {
        setError(error, urlError(URLErrorUnsupportedURL, url, "Only http, https and ftp addresses can be loaded."));
        return false;
    }
    net::ensureCurlStarted();
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
    // An address without a scheme, such as "example.com/a", passes the test above and ends here as
    // a bad URL. curl_url_set only parses; nothing is sent.
    if (scheme.empty() || !handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        setError(error, urlError(URLErrorBadURL, url, "The address is not a valid URL."));
        return false;
    }
    return true;
}

namespace net {

void ensureCurlStarted()
{
    // Threads that arrive during the first call wait in call_once until the start has finished.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void setCommonOptions(CURL* curl, const std::string& url)
{
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kLoadedProtocols);
    // Redirects have a protocol list of their own; one that leads to another scheme fails the
    // transfer.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kLoadedProtocols);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaximumRedirects);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

// The strings libcurl returns belong to the handle, so this has to run before the handle is
// cleaned up or used again.
URLResponse responseOf(CURL* curl, const std::string& requestedURL)
{
    URLResponse response;
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    response.url = effective ? effective : requestedURL;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.statusCode);
    curl_off_t length = -1;
    // libcurl reports -1 for an unknown length; expectedContentLength then keeps its initial
    // value.
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        response.expectedContentLength = length;
    char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    if (type) {
        std::string mime(type);
        // Drops parameters: "text/html ; charset=utf-8" leaves "text/html " and the loop below
        // trims the space.
        mime = mime.substr(0, mime.find(';'));
        while (!mime.empty() && std::isspace(static_cast<unsigned char>(mime.back()))) mime.pop_back();
        response.mimeType = mime;
    }
    // The last response's field (-1: the request that answered, after redirects).
    struct curl_header* disposition = nullptr;
    if (curl_easy_header(curl, "Content-Disposition", 0, CURLH_HEADER, -1, &disposition) == CURLHE_OK && disposition
        && disposition->value)
        response.contentDisposition = disposition->value;
    return response;
}

Error errorFor(CURLcode code, const std::string& url, const char* detail)
{
    // Codes without a case keep this value, among them CURLE_FAILED_INIT, which URLConnection
    // passes when it gets no handle.
    int64_t urlCode = URLErrorUnknown;
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        urlCode = URLErrorUnsupportedURL;
        break;
    case CURLE_URL_MALFORMAT:
        urlCode = URLErrorBadURL;
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        urlCode = URLErrorCannotFindHost;
        break;
    case CURLE_COULDNT_CONNECT:
        urlCode = URLErrorCannotConnectToHost;
        break;
    case CURLE_OPERATION_TIMEDOUT:
        urlCode = URLErrorTimedOut;
        break;
    case CURLE_TOO_MANY_REDIRECTS:
        urlCode = URLErrorHTTPTooManyRedirects;
        break;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        urlCode = URLErrorNetworkConnectionLost;
        break;
    case CURLE_WEIRD_SERVER_REPLY:
        urlCode = URLErrorBadServerResponse;
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        urlCode = URLErrorSecureConnectionFailed;
        break;
    case CURLE_ABORTED_BY_CALLBACK:
        urlCode = URLErrorCancelled;
        break;
    // Raised when a callback accepts fewer bytes than it was given. sendHeadersOnly stops its
    // transfers that way on purpose and sorts those cases out before it calls here.
    case CURLE_WRITE_ERROR:
        urlCode = URLErrorCannotWriteToFile;
        break;
    default:
        break;
    }
    std::string description = curl_easy_strerror(code);
    // The detail may be null or an error buffer that libcurl left empty; the general text then
    // stands alone.
    if (detail && *detail) description += std::string(": ") + detail;
    return urlError(urlCode, url, std::move(description));
}

} // namespace net

} // namespace plat
