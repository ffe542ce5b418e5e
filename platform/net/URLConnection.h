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
};

} // namespace plat
