#include "platform/net/URLConnection.h"

#include "platform/net/CurlSupport.h"

#include <memory>

namespace plat {

namespace {

size_t appendBody(char* data, size_t size, size_t count, void* context)
{
    static_cast<std::string*>(context)->append(data, size * count);
    return size * count;
}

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
    std::string body;
    return sendSynchronousRequest(url, &body, response, error, timeoutSeconds);
}

} // namespace plat
