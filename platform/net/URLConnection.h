// Synchronous requests: the caller's thread waits for the whole body (a remote stack's validity
// test, a search for a stack on a web server, an update list).
#pragma once

#include "platform/net/URLLoading.h"

#include <string>

namespace plat {

class URLConnection {
public:
    static constexpr double DefaultTimeoutSeconds = 30;

    // Loads `url` (http, https or ftp) and answers its body, with the response; on failure
    // answers false with the error and leaves `body` empty. The whole request, connection
    // included, gives up after `timeoutSeconds` (URLErrorTimedOut). An HTTP error status is
    // not a failure: its body and status come back as with any other.
    static bool sendSynchronousRequest(const std::string& url, std::string* body, URLResponse* response = nullptr,
        Error* error = nullptr, double timeoutSeconds = DefaultTimeoutSeconds);

    // Asks for `url` (a GET, as a browser would) and stops the transfer once the final
    // response's headers are in (after redirects): the body is never read, so a large file costs
    // nothing. True with the response when the headers came; false with the error otherwise
    // (the same errors and time-out as sendSynchronousRequest).
    static bool sendHeadersOnly(const std::string& url, URLResponse* response, Error* error = nullptr,
        double timeoutSeconds = DefaultTimeoutSeconds);
};

} // namespace plat
