// Parsers rewrite a paragraph before the speech manager speaks it. A parser belongs to a
// requestor (VLMSpeechRequestor::speechTextParser) or is the manager's default parser.
//
// VLMSpeechTextParser is the base: it leaves text as it is and defines the hooks; a paragraph is
// plain text (UTF-8) or an attributed string.
#pragma once

#include "platform/runtime/Class.h"

#include <optional>
#include <string>
#include <variant>

namespace plat {
class AttributedString;
}

// A paragraph: plain text or an attributed string (null stands for neither, which the parser
// refuses).
using VLMSpeechParagraph = std::variant<std::string, plat::Ref<plat::AttributedString>>;

class VLMSpeechTextParser : public plat::Object {
    QUOR_OBJECT(VLMSpeechTextParser, plat::Object)
public:
    static plat::Ref<VLMSpeechTextParser> make();

    // The base answers the text unchanged.
    virtual std::string parseParagraphAsString(const std::string& paragraph);
    // The base answers the plain string of the attributed string, unparsed.
    virtual std::string parseParagraphAsAttributedString(const plat::AttributedString& paragraph);
    // Whether the manager should hand this paragraph (a UTF-16 range of `text`) over as an
    // attributed string; the base answers no.
    virtual bool needsSpecialParsingForParagraphWithRange(
        size_t location, size_t length, const plat::AttributedString& text);

    // What the manager calls: parseParagraphAsString for plain text, parseParagraphAsAttributedString
    // for an attributed string. A null attributed string is a broken contract: it fails the
    // assertion "Parameter should be either NSString or NSAttributedString" and answers nothing.
    std::optional<std::string> parseParagraph(const VLMSpeechParagraph& paragraph);

protected:
    VLMSpeechTextParser() = default;
    ~VLMSpeechTextParser() override = default;
};
