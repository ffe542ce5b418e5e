// Serialized cards as the pasteboard carries them under "KXCardPasteboardType": a property list
// whose card dictionaries are rebuilt with new UIDs and inserted into a stack with their card
// groups. Any bytes insert some cards or none without harm; what was inserted stores again.
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    plat::Value serialized = plat::PropertyList::read(std::span<const uint8_t>(data, size));
    if (serialized.isNull()) return 0;
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    try {
        for (const auto& card : stack->insertCardsAtIndex(serialized, 0)) (void)card->fullDictionaryRepresentation();
    } catch (const plat::Exception&) {
        // A stored value the coding layer refuses raises, as reading a node file does.
    }
    (void)stack->extraDictionaryRepresentationWithCodingContext(EXCodingContext::defaultCodingContext());
    return 0;
}
