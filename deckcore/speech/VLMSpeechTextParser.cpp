/*
 * Supplies the pass-through parser and the dispatch that subclasses share. parseParagraph picks
 * the virtual hook by the kind of paragraph, so a subclass changes the result by overriding a
 * hook, not the dispatch.
 */
#include "deckcore/speech/VLMSpeechTextParser.h"

#include "platform/text/AttributedString.h"

#include <cstdio>

QUOR_DEFINE_CLASS(VLMSpeechTextParser, "VLMSpeechTextParser")

plat::Ref<VLMSpeechTextParser> VLMSpeechTextParser::make() { return plat::adopt(new VLMSpeechTextParser()); }

std::string VLMSpeechTextParser::parseParagraphAsString(const std::string& paragraph) { return paragraph; }

std::string VLMSpeechTextParser::parseParagraphAsAttributedString(const plat::AttributedString& paragraph)
{
    return paragraph.string();
}

bool VLMSpeechTextParser::needsSpecialParsingForParagraphWithRange(size_t, size_t, const plat::AttributedString&)
{
    return false;
}

std::optional<std::string> VLMSpeechTextParser::parseParagraph(const VLMSpeechParagraph& paragraph)
{
    if (const std::string* text = std::get_if<std::string>(&paragraph)) return parseParagraphAsString(*text);
    const plat::Ref<plat::AttributedString>& attributed = std::get<plat::Ref<plat::AttributedString>>(paragraph);
    // The null case must be caught before the dereference below. An empty optional means the
    // paragraph was refused, while an empty string is a valid result.
    if (!attributed) {
        std::fprintf(stderr, "Parameter should be either NSString or NSAttributedString\n");
        return std::nullopt;
    }
    return parseParagraphAsAttributedString(*attributed);
}
