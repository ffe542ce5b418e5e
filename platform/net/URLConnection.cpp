#include "platform/net/URLConnection.h"

#include "platform/net/CurlSupport.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

namespace plat {

namespace {

size_t appendBody(char* data, size_t size, size_t count, void* context)
{
    static_cast<std::string*>(context)->append(data, size * count);
    return size * count;
}

// The header lines of the response under way, and whether the final response's have all come.
struct HeaderReading {
    std::string block; // the lines of the current response
    bool finalSeen = false;
    bool oversized = false;
};

// More header bytes than any server needs for one response: past this the reading stops.
constexpr size_t kMaximumHeaderBytes = 256 * 1024;

// Collects each response's header lines; at the blank line that ends the final response's
// (not an interim 1xx, not a redirect that is followed) it stops the transfer.
size_t readHeaderLine(char* data, size_t size, size_t count, void* context)
{
    auto* reading = static_cast<HeaderReading*>(context);
    const size_t length = size * count;
    std::string_view line(data, length);
    if (line.substr(0, 5) == "HTTP/") reading->block.clear();
    if (reading->block.size() + length > kMaximumHeaderBytes) {
        reading->oversized = true;
        return 0;
    }
    reading->block.append(line);
    if (line != "\r\n" && line != "\n") return length;
    URLResponse response = responseFromHeaderBlock({}, reading->block);
    const bool interim = response.statusCode >= 100 && response.statusCode < 200;
    std::string lowered = reading->block;
    std::transform(
        lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const bool followed
        = response.statusCode >= 300 && response.statusCode < 400 && lowered.find("\nlocation:") != std::string::npos;
    if (interim || followed) return length;
    reading->finalSeen = true;
    return 0; // stops the transfer before the body
}

size_t refuseBody(char*, size_t, size_t, void*) { return 0; }

} // namespace

bool URLConnection::sendSynchronousRequest(
    const std::string& url, std::string* body, URLResponse* response, Error* error, double timeoutSeconds)
{
    if (body) body->clear();
    if (!isLoadableURL(url, error)) return false;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        setError(error, net::errorFor(CURLE_FAILED_INIT, url, nullptr));
        return false;
    }
    std::string received;
    char detail[CURL_ERROR_SIZE] = {};
    net::setCommonOptions(curl.get(), url);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutSeconds * 1000));
    CURLcode result = curl_easy_perform(curl.get());
    if (result != CURLE_OK) {
        setError(error, net::errorFor(result, url, detail));
        return false;
    }
    if (response) *response = net::responseOf(curl.get(), url);
    if (body) *body = std::move(received);
    return true;
}

bool URLConnection::sendHeadersOnly(const std::string& url, URLResponse* response, Error* error, double timeoutSeconds)
{
    if (!isLoadableURL(url, error)) return false;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        setError(error, net::errorFor(CURLE_FAILED_INIT, url, nullptr));
        return false;
    }
    HeaderReading reading;
    char detail[CURL_ERROR_SIZE] = {};
    net::setCommonOptions(curl.get(), url);
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutSeconds * 1000));
    const std::string scheme = net::schemeOf(url);
    const bool http = scheme == "http" || scheme == "https";
    if (http) {
        curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &readHeaderLine);
        curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &reading);
        // A body that comes anyway (a server that sends it with its headers) is not kept.
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &refuseBody);
    } else {
        // FTP tells the size without a transfer.
        curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    }
    CURLcode result = curl_easy_perform(curl.get());
    if (result == CURLE_WRITE_ERROR && reading.oversized) {
        setError(error, net::errorFor(CURLE_WEIRD_SERVER_REPLY, url, "the response's headers are too large"));
        return false;
    }
    const bool stoppedAfterHeaders = http && reading.finalSeen;
    if (result != CURLE_OK && !(stoppedAfterHeaders && result == CURLE_WRITE_ERROR)) {
        setError(error, net::errorFor(result, url, detail));
        return false;
    }
    if (response) {
        if (http) {
            char* effective = nullptr;
            curl_easy_getinfo(curl.get(), CURLINFO_EFFECTIVE_URL, &effective);
            *response = responseFromHeaderBlock(effective ? effective : url, reading.block);
        } else {
            *response = net::responseOf(curl.get(), url);
        }
    }
    return true;
}

} // namespace plat
