#include "deckcore/util/coding/KXXMLElementText.h"

std::string KXXMLTextFromElement(const KXXMLElement&) { return {}; }

std::optional<KXXMLElement> KXXMLElementFromText(std::string_view, std::string* error)
{
    if (error) *error = "not read";
    return std::nullopt;
}
