// Response headers as a server sends them: any bytes read into a response without harm, and the
// file name it suggests is always a plain name (no folder part, no control characters, not "."
// or "..", valid UTF-8), whatever the first line of the input gives as the address.
#include "fuzz/FuzzSupport.h"
#include "platform/net/URLLoading.h"

#include <string>

namespace {

bool validUTF8(const std::string& s)
{
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t newline = input.find('\n');
    std::string url = newline == std::string::npos ? input : input.substr(0, newline);
    std::string block = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    plat::URLResponse response = plat::responseFromHeaderBlock(url, block);
    if (response.url != url) fuzz::fail("the response does not keep the address");
    if (response.expectedContentLength < -1) fuzz::fail("a negative content length other than -1");
    std::string name = response.suggestedFilename();
    if (name.empty()) fuzz::fail("an empty suggested file name");
    if (name.find_first_of("/\\") != std::string::npos)
        fuzz::failTexts("a suggested file name with a folder", name, input);
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            fuzz::failTexts("a suggested file name with a control character", name, input);
    if (name == "." || name == "..") fuzz::failTexts("a suggested file name that names a folder", name, input);
    if (!validUTF8(name)) fuzz::failTexts("a suggested file name that is not UTF-8", name, input);
    return 0;
}
