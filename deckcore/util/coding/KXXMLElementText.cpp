/*
 * Converts between exchange-XML text and KXXMLElement trees by handing both directions to the
 * platform's XML tree functions.
 */
#include "deckcore/util/coding/KXXMLElementText.h"

#include "platform/xml/XMLTree.h"

std::string KXXMLTextFromElement(const KXXMLElement& element) { return plat::writeXMLTree(element); }

std::optional<KXXMLElement> KXXMLElementFromText(std::string_view text, std::string* error)
{
    return plat::readXMLTree<KXXMLElement>(text, error);
}
