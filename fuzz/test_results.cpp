// An existing quiz results file's bytes, read as text and given new lines: any bytes are read or
// refused without harm; bytes that read as text keep their text, and the file written is the old
// text with the new lines after it, in UTF-16 with a byte-order mark, which reads back the same.
//
// Input: the existing file's bytes.
#include "deckcore/scripting/KXTestingFunctionsManager.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view existing(reinterpret_cast<const char*>(data), size);
    static const std::string lines = "Quiz\tAda\tThursday, 17 December 2026\t13:30:00 Coordinated Universal Time\t"
                                     "Card\tAnswer \xC3\xA9\t1\t1\n";
    static const std::u16string linesText = *kxtestresults::decodeText(lines);

    const std::optional<std::u16string> text = kxtestresults::decodeText(existing);
    const std::optional<std::string> written = kxtestresults::appending(existing, lines);
    if (bool(text) != bool(written)) fuzz::fail("reading and appending disagree on whether the bytes are text");
    if (!text) return 0;
    if (written->size() < 2 || uint8_t((*written)[0]) != 0xFF || uint8_t((*written)[1]) != 0xFE)
        fuzz::fail("the written file has no byte-order mark");
    const std::optional<std::u16string> back = kxtestresults::decodeText(*written);
    if (!back) fuzz::fail("the written file does not read as text");
    if (*back != *text + linesText) fuzz::fail("the written file is not the old text and the new lines");
    if (kxtestresults::decodeText(kxtestresults::encodeText(*text)) != text) fuzz::fail("the text does not read back");
    return 0;
}
