// Exchange-XML text and element trees. Written text is an XML 1.0 document in UTF-8, indented,
// attributes in the element's order, empty elements as "<a/>". Reading keeps attributes in the
// order they were written, drops whitespace-only text between child elements, and is safe on
// outside bytes: no entity or external entity is expanded beyond the reader's budgets, nesting,
// size and element count are bounded; a refused or malformed text answers nothing and an error.
#pragma once

#include "deckcore/util/coding/KXXMLElement.h"

#include <optional>
#include <string>
#include <string_view>

// The whole document: declaration, then the element.
std::string KXXMLTextFromElement(const KXXMLElement& element);

// The document's root element; nothing (and a description in `error` when given) for text that
// is not a well-formed document or that passes the reader's budgets.
std::optional<KXXMLElement> KXXMLElementFromText(std::string_view text, std::string* error = nullptr);
