// Mail URLs as send-mail actions read and write them: any text reads into recipients and a
// subject without harm; written back (when they are UTF-8), they make a URL that carries no
// literal blank, control character, "#" or second header, parses as a URI, and reads back into
// the same recipients and subject; writing that again gives the same text.
#include "deckcore/actions/KXMailURL.h"
#include "fuzz/FuzzSupport.h"

#include <glib.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> addresses = KXMailURLAddresses(text);
    const std::string subject = KXMailURLSubject(text);
    if (addresses.empty()) fuzz::fail("a text read no recipient at all");

    const std::optional<std::string> url = KXMailURLString(addresses, subject);
    if (!url) return 0; // a recipient or the subject is not UTF-8
    for (char c : *url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '#' || c == '&')
            fuzz::failTexts("a written mail URL holds a character it must escape", text, *url);
    }
    if (!g_uri_is_valid(url->c_str(), G_URI_FLAGS_NONE, nullptr))
        fuzz::failTexts("a written mail URL does not parse", text, *url);
    if (KXMailURLAddresses(*url) != addresses) fuzz::failTexts("the recipients do not read back", text, *url);
    if (KXMailURLSubject(*url) != subject) fuzz::failTexts("the subject does not read back", text, *url);
    if (KXMailURLString(KXMailURLAddresses(*url), KXMailURLSubject(*url)) != url)
        fuzz::failTexts("a written mail URL is not written the same again", text, *url);
    return 0;
}
