#include "platform/ui/URLOpener.h"

#include <gio/gio.h>
#include <glib.h>
#include <mutex>
#include <string_view>

namespace plat {

namespace {

std::mutex gOpenerMutex;
std::function<bool(const std::string&)>& testOpener()
{
    static std::function<bool(const std::string&)> opener;
    return opener;
}

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i])) return false;
    return true;
}

bool openWithGIO(const std::string& url)
{
    GError* error = nullptr;
    gboolean launched = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
    if (error) {
        g_debug("openURL: %s", error->message);
        g_error_free(error);
        return false;
    }
    return launched;
}

} // namespace

bool isOpenableURL(const std::string& url)
{
    // Validating with the length also refuses an embedded NUL, which would cut the URL short for
    // the backend.
    if (url.empty() || !g_utf8_validate(url.data(), gssize(url.size()), nullptr)) return false;
    // Control characters (C0, DEL and C1) and white space would let a URL that looks like one
    // address be read as another by the program that gets it.
    for (const char* p = url.c_str(); *p; p = g_utf8_next_char(p)) {
        gunichar c = g_utf8_get_char(p);
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || g_unichar_isspace(c)) return false;
    }
    // The scheme: a letter, then letters, digits, "+", "-" or ".", up to the first colon.
    size_t colon = url.find(':');
    if (colon == std::string::npos || colon == 0 || !isASCIILetter(url[0])) return false;
    std::string_view scheme(url.data(), colon);
    for (char c : scheme)
        if (!isASCIILetter(c) && !g_ascii_isdigit(c) && c != '+' && c != '-' && c != '.') return false;
    return equalsIgnoringCase(scheme, "http") || equalsIgnoringCase(scheme, "https")
        || equalsIgnoringCase(scheme, "mailto");
}

bool openURL(const std::string& url)
{
    if (!isOpenableURL(url)) return false;
    std::function<bool(const std::string&)> opener;
    {
        std::lock_guard lock(gOpenerMutex);
        opener = testOpener();
    }
    return opener ? opener(url) : openWithGIO(url);
}

void setURLOpenerForTesting(std::function<bool(const std::string&)> opener)
{
    std::lock_guard lock(gOpenerMutex);
    testOpener() = std::move(opener);
}

} // namespace plat
