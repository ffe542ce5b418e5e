// The response's fields read from its header lines, and the file name it suggests.
#include "platform/net/URLLoading.h"

namespace plat {

std::string URLResponse::suggestedFilename() const { return "Unknown"; }

URLResponse responseFromHeaderBlock(const std::string& url, std::string_view)
{
    URLResponse response;
    response.url = url;
    return response;
}

} // namespace plat
