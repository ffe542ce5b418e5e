// The links recognised in comment text, which the player opens on a Control-click: any text is
// read without harm, and every link found is a token of the text (a substring of it, as read,
// standing where its range says) with a scheme.
#include "deckcore/util/text/KXUnicode.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Bytes that are not UTF-8 read as replacement characters: links are found in the text as read.
    const std::u16string read = KXUTF16FromUTF8(text);
    const std::string readText = KXUTF8FromUTF16(read);
    const std::vector<std::string> links = quorRecognizedLinks(text);
    const auto ranges = quorRecognizedLinkRanges(text);
    if (links.size() != ranges.size()) fuzz::fail("the links and their ranges differ in number");
    for (size_t i = 0; i < links.size(); ++i) {
        const std::string& link = links[i];
        if (link.empty()) fuzz::fail("an empty link");
        if (readText.find(link) == std::string::npos) fuzz::failTexts("a link that is not in the text", readText, link);
        const plat::Range range = ranges[i].first;
        if (range.location > read.size() || range.length > read.size() - range.location)
            fuzz::fail("a link's range reaches past the text");
        if (KXUTF8FromUTF16(read.substr(range.location, range.length)) != link)
            fuzz::failTexts(
                "a link's range holds other text", KXUTF8FromUTF16(read.substr(range.location, range.length)), link);
        const size_t colon = link.find(':');
        if (colon == std::string::npos || colon == 0) fuzz::failTexts("a link without a scheme", readText, link);
    }
    return 0;
}
