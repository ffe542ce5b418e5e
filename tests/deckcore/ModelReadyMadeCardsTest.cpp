// Cards coming into a stack from their serialized form: which UIDs keep their value, card groups
// made plain or founded anew, the card size a new document adopts, and a new card whose
// background is a pasted picture.
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardGroup.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "deckcore/util/objects/KXUID.h"
#include "paintkit/core/BTImage.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Pasteboard.h"

#include <gtest/gtest.h>

namespace {

// Codes a UID in the dictionary form a node uses for its own. The tests put the result into a
// node's "UID" and "cardGroupUID" entries and into the media and unrefreshing lists.
plat::Value storedUID(const std::string& text)
{
    return extraDictionaryRepresentation(KXUID::UIDWithString(text).get());
}

std::string ownUID(const plat::Value& node) { return node["localNodeData"]["UID"]["stringValue"].asString(); }

// Each test gets an empty stack attached to a fresh document. Cards go in as dictionaries and come
// out as live cards, so the checks compare stored values with those of the inserted objects.
class ModelReadyMadeCards : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The undo manager is set up before the stack is attached, so no insertion can reach it
        // while it still records.
        document->undoManager()->setGroupsByEvent(false);
        // Insertion registers its undo through the operations it uses; not what is tested here.
        document->undoManager()->disableUndoRegistration();
        stack->setSupport(document.get());
    }
    // The stored form of a card with one object, as a copy writes it.
    static plat::Value cardDictionary(const std::string& title, const std::string* groupUID = nullptr)
    {
        // A live card is built and coded, and the group UID is written into the result afterwards.
        // The card itself never joins a group; its dictionary merely names one.
        auto card = KXUserObject::defaultObject<KXCard>();
        card->setTitle(title);
        card->addChild(KXUserObject::defaultObject<KXShadowedObject>().get());
        plat::Value stored = card->fullDictionaryRepresentation();
        if (groupUID) stored.mutableDictionary().set("cardGroupUID", storedUID(*groupUID));
        return stored;
    }
    // Returns a reference into the card's own dictionary, so an edit through it changes the card
    // that is later inserted. The card needs at least one child, which cardDictionary provides.
    static plat::Value& objectOf(plat::Value& card)
    {
        return card.mutableDictionary().find(extraKeyForCollection("children"))->mutableArray()[0];
    }
    // An empty media list means no shared UID is kept by value, and an empty unrefreshing list
    // names no exceptions.
    static plat::Value serialized(plat::Array cards, plat::Array media = {}, plat::Array unrefreshing = {})
    {
        return plat::Value(plat::Dictionary { { KXSerializedCardsKey, plat::Value(std::move(cards)) },
            { KXSerializedCardsMediaUIDsKey, plat::Value(std::move(media)) },
            { KXSerializedUnrefreshingUIDs, plat::Value(std::move(unrefreshing)) } });
    }

    // Declared first and so destroyed last, after the document and the stack have released what
    // they hold.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
};

} // namespace

TEST_F(ModelReadyMadeCards, KeptUIDsKeepTheirValueAndSharedOnesGetOneNewValue)
{
    const std::string shared = "0A3C1F52-6F4B-4C41-9C0B-1D2E3F405162";
    plat::Value first = cardDictionary("One"), second = cardDictionary("Two");
    // Both objects name one UID (as two pictures name one media item).
    for (plat::Value* card : { &first, &second })
        objectOf(*card).mutableDictionary().find("localNodeData")->mutableDictionary().set("UID", storedUID(shared));
    // Taken from the dictionary before insertion, because the inserted card is expected to carry a
    // different UID.
    const std::string firstCard = ownUID(first);

    // Renewed: the shared UID becomes one new UID; the card's own UID is renewed although the
    // writer listed it.
    std::vector<plat::Ref<KXCard>> cards
        = stack->insertCardsAtIndex(serialized({ first, second }, {}, { storedUID(firstCard) }), 0);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(stack->quorCount(), 2u);
    EXPECT_EQ(cards[0]->quorTitle(), "One");
    EXPECT_NE(cards[0]->UID()->stringValue(), firstCard);
    // Reads the UID of the card's single object, the one that was given the shared value.
    auto objectUID
        = [](KXCard* card) { return plat::objectCast<KXUserObject>(card->quorChildAtIndex(0))->UID()->stringValue(); };
    EXPECT_NE(objectUID(cards[0].get()), shared);
    // Old UIDs are mapped to new ones once for the whole insertion, not once per card. Two objects
    // that pointed to the same thing before still agree with each other afterwards.
    EXPECT_EQ(objectUID(cards[0].get()), objectUID(cards[1].get()));

    // Listed as media: kept everywhere.
    cards = stack->insertCardsAtIndex(serialized({ first, second }, { storedUID(shared) }), -1);
    ASSERT_EQ(cards.size(), 2u);
    // Index -1 appends: two cards are already there, so the new ones take places 2 and 3.
    EXPECT_EQ(stack->quorChildAtIndex(3), cards[1].get());
    EXPECT_EQ(objectUID(cards[0].get()), shared);
    EXPECT_EQ(objectUID(cards[1].get()), shared);

    // An empty list and a value that is no dictionary both give an empty result and leave the
    // count at 2 + 2 = 4.
    EXPECT_TRUE(stack->insertCardsAtIndex(serialized({}), 0).empty());
    EXPECT_TRUE(stack->insertCardsAtIndex(plat::Value("not cards"), 0).empty());
    EXPECT_EQ(stack->quorCount(), 4u);
}

TEST_F(ModelReadyMadeCards, ALoneCardOfAnUnknownGroupIsPlainAndTwoFoundIt)
{
    const std::string group = "7D0E4C3B-2A19-4E8F-A6B5-C4D3E2F1A0B9";
    std::vector<plat::Ref<KXCard>> lone = stack->insertCardsAtIndex(serialized({ cardDictionary("Lone", &group) }), 0);
    ASSERT_EQ(lone.size(), 1u);
    // One card cannot found a group, so its group UID is dropped and the stack records no group.
    EXPECT_FALSE(lone[0]->isGroupCard());
    EXPECT_TRUE(stack->cardGroups().empty());

    std::vector<plat::Ref<KXCard>> pair
        = stack->insertCardsAtIndex(serialized({ cardDictionary("A", &group), cardDictionary("B", &group) }), 1);
    ASSERT_EQ(pair.size(), 2u);
    ASSERT_EQ(stack->cardGroups().size(), 1u);
    // The founded group keeps the stored UID instead of a renewed one, which lets a later paste
    // find it again.
    EXPECT_EQ(stack->cardGroups()[0]->groupUID()->stringValue(), group);
    for (const auto& card : pair) {
        ASSERT_TRUE(card->cardGroupUID());
        EXPECT_EQ(card->cardGroupUID()->stringValue(), group);
    }
    // Once the stack knows the group, a lone card joins it.
    std::vector<plat::Ref<KXCard>> joining = stack->insertCardsAtIndex(serialized({ cardDictionary("C", &group) }), 3);
    // Index 3 is the end of the stack: the lone card and the pair come before it.
    ASSERT_EQ(joining.size(), 1u);
    EXPECT_TRUE(joining[0]->isGroupCard());
}

TEST_F(ModelReadyMadeCards, PastedCardsSetTheSizeOfANewUnchangedDocumentOnly)
{
    auto source = KXUserObject::defaultObject<KXStack>();
    auto big = KXUserObject::defaultObject<KXCard>();
    source->addChild(big.get());
    // The card is already in the source stack, so it takes 800 by 600 along with it, and the
    // dictionary made below carries that size.
    source->setQuorCardSize({ 800, 600 });
    plat::Pasteboard* board = plat::Pasteboard::pasteboardWithUniqueName();
    board->declareTypes({ KXCardPasteboardType });
    ASSERT_TRUE(
        board->setPropertyListForType(serialized({ big->fullDictionaryRepresentation() }), KXCardPasteboardType));

    // One counted change is enough to stop the document from being new. The pasted card must then
    // fit the stack's 640 by 480.
    document->updateChangeCount(plat::Document::ChangeDone);
    std::vector<plat::Ref<KXCard>> cards = stack->insertCardsFromPasteboardAtIndex(board, 0);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(stack->quorCardSize(), plat::Size(640, 480));
    EXPECT_EQ(cards[0]->cardSize(), plat::Size(640, 480));

    // A document changed once is no longer new, even with its changes saved or undone; a new one
    // takes the size of the first card pasted.
    document->updateChangeCount(plat::Document::ChangeCleared);
    cards = stack->insertCardsFromPasteboardAtIndex(board, 0);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(stack->quorCardSize(), plat::Size(640, 480));

    auto fresh = plat::make<KXDocument>();
    auto freshStack = KXUserObject::defaultObject<KXStack>();
    // The fresh stack already holds a card of its own. What decides is whether the document was
    // changed, not whether the stack is empty.
    freshStack->addChild(KXUserObject::defaultObject<KXCard>().get());
    freshStack->setSupport(fresh.get());
    // This document has its own undo manager, which SetUp did not touch.
    fresh->undoManager()->disableUndoRegistration();
    cards = freshStack->insertCardsFromPasteboardAtIndex(board, 0);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(freshStack->quorCardSize(), plat::Size(800, 600));
    EXPECT_EQ(cards[0]->cardSize(), plat::Size(800, 600));
    board->releaseGlobally();
}

TEST_F(ModelReadyMadeCards, APastedPictureBecomesTheBackgroundOfANewCard)
{
    plat::Pasteboard* board = plat::Pasteboard::pasteboardWithUniqueName();
    board->declareTypes({ KXCardPasteboardType });
    // The board offers cards but no picture, so the call answers false and adds no card.
    EXPECT_FALSE(stack->insertNewCardWithBackgroundFromPasteboardAtIndex(board, 0));
    EXPECT_EQ(stack->quorCount(), 0u);

    auto picture = plat::PlatformImage::create({ 100, 50 });
    // Drawing goes to the image while it has the focus; the focus is given back before the PNG is
    // made.
    ASSERT_TRUE(picture->lockFocus());
    plat::currentGraphicsContext()->setFillColorWithColor(plat::Color::createDeviceRGB(0, 0, 1).get());
    plat::currentGraphicsContext()->fillRect(plat::Rect(0, 0, 100, 50));
    picture->unlockFocus();
    // Two forms of one picture: the PNG data supplies the pixels, and the file name, without
    // folder and extension, supplies the title "Sunset".
    board->declareTypes({ plat::FilenamesPasteboardType, plat::PNGPasteboardType });
    ASSERT_TRUE(board->setPropertyListForType(
        plat::Value(plat::Array { plat::Value("/pictures/Sunset.png") }), plat::FilenamesPasteboardType));
    ASSERT_TRUE(board->setDataForType(quorPNGRepresentation(*picture), plat::PNGPasteboardType));

    ASSERT_TRUE(stack->insertNewCardWithBackgroundFromPasteboardAtIndex(board, 0));
    auto* card = plat::objectCast<KXCard>(stack->quorChildAtIndex(0));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->quorTitle(), "Sunset");
    // Smaller than the card: centred at its own size, on white.
    auto* image = plat::query<BTCGImage>(card->backgroundImage());
    ASSERT_TRUE(image);
    // The card is 640 by 480 and the picture 100 by 50, so it starts at (640 - 100) / 2 = 270 and
    // (480 - 50) / 2 = 215 and ends at pixel 369, 264. The other two points lie one pixel outside,
    // left and right.
    for (const auto& [point, blueThere] : std::vector<std::pair<plat::Point, bool>> {
             { { 270, 215 }, true }, { { 369, 264 }, true }, { { 269, 215 }, false }, { { 370, 264 }, false } }) {
        plat::Ref<plat::Color> color = image->colorAtPoint(point);
        ASSERT_TRUE(color);
        // White has full blue as well, so the low red value is what tells the picture from the
        // background.
        EXPECT_EQ(color->rgba().blue > 0.9 && color->rgba().red < 0.1, blueThere) << point.x << ", " << point.y;
    }
    board->releaseGlobally();
}
