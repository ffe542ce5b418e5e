// The pieces of libcurl that downloads and requests share (kept out of the public headers).
#pragma once

#include "platform/net/URLLoading.h"

#include <curl/curl.h>

namespace plat::net {

// The scheme of `url` in lower case (RFC 3986: a letter, then letters, digits, "+", "-" or
// ".", then ":"); empty when the address does not begin with one.
std::string schemeOf(const std::string& url);

// libcurl's process-wide start, done once whatever thread asks first.
void ensureCurlStarted();

// Sets the options every transfer has: the address, the three schemes (also for redirects,
// which are followed), no signals (transfers run on worker threads).
void setCommonOptions(CURL* curl, const std::string& url);

// The response of the finished or running transfer as far as its headers tell.
URLResponse responseOf(CURL* curl, const std::string& requestedURL);

// The error of a failed transfer in URLErrorDomain, naming the address.
Error errorFor(CURLcode code, const std::string& url, const char* detail);

} // namespace plat::net
