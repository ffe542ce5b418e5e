#include "platform/ui/URLOpener.h"

#include <cmath>
#include <cstring>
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

// One coordinate of a place: "-"? digits ("." digits)?, within [-limit, limit]. An altitude
// (limit 0) only has to be finite.
bool isGeoNumber(std::string_view text, double limit)
{
    size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    size_t digits = 0;
    while (i < text.size() && g_ascii_isdigit(text[i])) ++i, ++digits;
    if (digits == 0 || digits > 20) return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        size_t fraction = 0;
        while (i < text.size() && g_ascii_isdigit(text[i])) ++i, ++fraction;
        if (fraction == 0 || fraction > 20) return false;
    }
    if (i != text.size()) return false;
    double value = g_ascii_strtod(std::string(text).c_str(), nullptr);
    if (!std::isfinite(value)) return false;
    return limit <= 0 || (value >= -limit && value <= limit);
}

// "geo:" then two or three numbers (latitude, longitude, altitude), then parameters (";crs=...",
// ";u=...") of the characters a parameter may hold.
bool isGeoPlace(std::string_view rest)
{
    size_t end = rest.find(';');
    std::string_view numbers = rest.substr(0, end);
    std::string_view parameters = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    std::string_view parts[3];
    size_t count = 0;
    size_t start = 0;
    while (true) {
        size_t comma = numbers.find(',', start);
        if (count == 3) return false;
        parts[count++] = numbers.substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (count < 2 || !isGeoNumber(parts[0], 90) || !isGeoNumber(parts[1], 180)) return false;
    if (count == 3 && !isGeoNumber(parts[2], 0)) return false;
    for (char c : parameters)
        if (!g_ascii_isalnum(c) && !std::strchr(";=-._~%!$&'()*+:[]/", c)) return false;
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
    if (equalsIgnoringCase(scheme, "geo")) return isGeoPlace(std::string_view(url).substr(colon + 1));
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
