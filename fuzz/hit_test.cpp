// Hit testing a card read from outside bytes: the input starts with 17 little-endian 32-bit floats
// (eight view points, read again as four rectangles, then the view's zoom), and the rest is a
// copied card's serialized tree, read by KXCard::cardWithDataPasteboard. The card is shown in a
// card view and its canvas hit tester asked for the object at each point under the player's
// interface, and for the objects in each rectangle under an editor interface. Any bytes must give
// answers without harm: an object answered is one of the card's children, and the objects of a
// rectangle come in the order of the children, each once.
#include "deckcore/canvas/KXCanvasHitTester.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/canvas/KXUserObjectHitTesting.h"
#include "deckcore/model/KXCard.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cstring>

namespace {

constexpr size_t kFloats = 17;

float floatAt(const uint8_t* data, size_t index)
{
    uint32_t bits = uint32_t(data[4 * index]) | uint32_t(data[4 * index + 1]) << 8 | uint32_t(data[4 * index + 2]) << 16
        | uint32_t(data[4 * index + 3]) << 24;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

size_t childIndex(KXCard* card, plat::Object* node)
{
    for (size_t index = 0; index < card->quorCount(); ++index)
        if (card->quorChildAtIndex(index) == node) return index;
    fuzz::fail("a hit node is no child of the card");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 * kFloats) return 0;
    plat::AutoreleasePool pool;
    plat::Ref<KXCard> card = KXCard::cardWithDataPasteboard(fuzz::bytes(data + 4 * kFloats, size - 4 * kFloats));
    if (!card) return 0;
    float values[kFloats];
    for (size_t i = 0; i < kFloats; ++i) values[i] = floatAt(data, i);

    plat::Ref<KXCardView> view = KXCardView::create(plat::Rect(0, 0, 640, 480));
    view->setZoomFactor(values[16]);
    view->setCard(card.get());
    view->setHitTestingInterface(&KXUserObjectInteractiveHitTesting::protocol());
    KXCanvasHitTester* tester = view->canvasHitTester();
    for (size_t i = 0; i < 8; ++i) {
        plat::Point point(values[2 * i], values[2 * i + 1]);
        if (plat::Object* node = tester->hitTestNodeAtPoint(point)) {
            childIndex(card.get(), node);
            if (!tester->hitTesterForNodePoint(node, point)) fuzz::fail("a hit node has no hit tester at the point");
        }
    }

    view->setHitTestingInterface(&KXUserObjectEditorHitTesting::protocol());
    auto* editor = plat::query<KXCanvasEditorHitTesting>(tester);
    if (!editor) fuzz::fail("an editor interface gives no rectangle tests");
    for (size_t i = 0; i < 4; ++i) {
        plat::Rect rect(values[4 * i], values[4 * i + 1], values[4 * i + 2], values[4 * i + 3]);
        size_t next = 0;
        for (const auto& node : editor->hitTestNodesInRect(rect)) {
            size_t index = childIndex(card.get(), node.get());
            if (index < next) fuzz::fail("the nodes of a rectangle are not in children order");
            next = index + 1;
        }
    }
    view->setCard(nullptr);
    return 0;
}
