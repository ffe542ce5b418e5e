// The stack's exchange element: protection, names, the player's presentation flags and one
// reference per card (the card files are written beside the stack's).
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXExportContext.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/util/coding/KXExchangeValues.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/ui/Document.h"

#include <algorithm>

// The superclass runs first, so whatever children it adds come before the stack's own.
void KXStack::storeLocalPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context)
{
    KXUserObject::storeLocalPropertiesInXMLElementRepresentation(element, context);
    element.setAttribute("protected", KXExchangeFlag(isStackProtected()));
    element.children.push_back(KXExchangeTextElement("name", quorName()));
    element.children.push_back(KXExchangeTextElement("comment", quorComments()));
    auto* document = plat::objectCast<plat::Document>(this->document());
    element.children.push_back(KXExchangeTextElement("title", document ? document->displayName() : std::string()));
    element.children.push_back({ "playerstyle",
        { { "presentationCoveringDesktopMode", KXExchangeFlag(isPresentationCoveringDesktopMode()) },
            { "presentationMenuVisible", KXExchangeFlag(isPresentationMenuVisible()) },
            { "shouldPlayInFullScreen", KXExchangeFlag(shouldPlayInFullScreen()) } },
        {} });
    auto* exportContext = plat::query<KXExportContext>(context);
    const NodeArray cards = quorChildren();
    for (const plat::Ref<KXNode>& node : cards) {
        // Asked before each card, so an export stopped midway leaves references for the cards
        // reached so far. Without an export context the loop runs to its end.
        if (exportContext && exportContext->shouldTerminateExport()) break;
        if (auto* card = plat::objectCast<KXCard>(node.get()))
            element.children.push_back(XMLCardRefElementForCard(card));
    }
}

KXXMLElement KXStack::XMLCardRefElementForCard(KXCard* card)
{
    const NodeArray cards = quorChildren();
    const auto found
        = std::find_if(cards.begin(), cards.end(), [&](const plat::Ref<KXNode>& c) { return c.get() == card; });
    // The position counts every child from 0, cards or not: with a card, another node and a card,
    // the targets are card0.xml and card2.xml. The card has to be a child of this stack, since the
    // search must find it.
    const size_t index = size_t(found - cards.begin());
    // The stack's size, the same for each card, which is why the import can take it from the first
    // reference alone.
    const plat::Size size = quorCardSize();
    KXXMLElement cardref { "cardref",
        { { "refId", card->quorUID() ? card->quorUID()->stringValue() : std::string() },
            { "target", "card" + std::to_string(index) + ".xml" } },
        {} };
    cardref.children.push_back(KXExchangeTextElement("title", card->quorTitle()));
    // Rounded to whole numbers: 1024 by 767.6 is written as "1024,768".
    cardref.children.push_back(KXExchangeTextElement(
        "size", KXExchangeFormat("%.0f", size.width) + "," + KXExchangeFormat("%.0f", size.height)));
    return cardref;
}

// Takes back the name, the comment and the card size; the title, the protection and the player
// flags are not read here.
void KXStack::importLocalPropertiesFromXMLElementRepresentation(const KXXMLElement& element, plat::Object* context)
{
    KXUserObject::importLocalPropertiesFromXMLElementRepresentation(element, context);
    setQuorName(KXExchangeChildText(element, "name"));
    setQuorComments(KXExchangeChildText(element, "comment"));
    if (const KXXMLElement* cardref = element.firstChild("cardref")) {
        const std::string sizeText = KXExchangeChildText(*cardref, "size");
        // Both sides must lie from 1 to 100000. "1024,768" is taken; "0,768" or a lone "1024"
        // leaves the size as it was.
        const std::vector<double> parts = KXExchangeNumberList(&sizeText);
        // A card needs a size to be drawn: a zero or unbounded one is refused.
        if (parts.size() >= 2 && parts[0] >= 1 && parts[1] >= 1 && parts[0] <= 1e5 && parts[1] <= 1e5)
            setQuorCardSize(plat::Size(parts[0], parts[1]));
    }
}
