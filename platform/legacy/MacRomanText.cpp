#include "platform/legacy/MacRomanText.h"

#include <algorithm>
#include <glib.h>

namespace plat {

std::string stringFromMacRoman(std::span<const uint8_t> bytes)
{
    if (bytes.empty()) return {};
    std::string text;
    const char* at = reinterpret_cast<const char*>(bytes.data());
    gsize left = bytes.size();
    // Converted a stretch at a time so that a byte the conversion refuses is replaced, not the end of
    // the text.
    while (left) {
        gsize read = 0, written = 0;
        GError* error = nullptr;
        gchar* out = g_convert(at, gssize(left), "UTF-8", "MACINTOSH", &read, &written, &error);
        if (out) {
            text.append(out, written);
            g_free(out);
            break;
        }
        g_clear_error(&error);
        // What converted before the refused byte, then the replacement.
        if (read) {
            gchar* converted = g_convert(at, gssize(read), "UTF-8", "MACINTOSH", nullptr, &written, nullptr);
            if (converted) text.append(converted, written);
            g_free(converted);
        }
        text.append("\xEF\xBF\xBD");
        gsize skip = std::min(read + 1, left);
        at += skip;
        left -= skip;
    }
    return text;
}

std::string stringFromPascalString(std::span<const uint8_t> bytes)
{
    if (bytes.empty()) return {};
    size_t length = std::min<size_t>(bytes[0], bytes.size() - 1);
    return stringFromMacRoman(bytes.subspan(1, length));
}

} // namespace plat
