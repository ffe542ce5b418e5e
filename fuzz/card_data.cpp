// A copied card as the pasteboard carries it: the serialized form of the card's folder of node
// files is read into a card (no node-data provider, as pasting has none). Any bytes give a card
// or none without harm; a card that is read loads whole and stores every node again.
#include "deckcore/model/KXCard.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

namespace {

void storeWhole(KXNode* node)
{
    (void)node->extraDictionaryRepresentationWithCodingContext(EXCodingContext::defaultCodingContext());
    for (const auto& child : node->quorChildren()) storeWhole(child.get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXCard> card = KXCard::cardWithDataPasteboard(fuzz::bytes(data, size));
    if (card) storeWhole(card.get());
    return 0;
}
