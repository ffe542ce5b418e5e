// Whole imports of stacks the writer makes, for what the buttons' items and plug-in actions
// become once the post-correction has found the objects they name.
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXGoToURLAction.h"
#include "deckcore/actions/KXShowHideObjectAction.h"
#include "deckcore/animation/KXPlayAnimationAction.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/library/KXGhostWriterAction.h"
#include "deckcore/library/KXSequencerAction.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/util/objects/KXUID.h"
#include "tests/support/LegacyFixtureStacks.h"
#include "tests/support/LegacyStackWriter.h"
#include "tests/support/TemporaryFolder.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace testsupport::legacy;

namespace {

struct Imported {
    KXOldFormatDocument import;
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    bool ok = false;

    KXCard* card(size_t index) const
    {
        const auto cards = stack->quorChildren();
        return index < cards.size() ? plat::objectCast<KXCard>(cards[index].get()) : nullptr;
    }
    template <class T> T* named(size_t cardIndex, const std::string& name) const
    {
        if (KXCard* c = card(cardIndex))
            for (const auto& child : c->quorChildren())
                if (auto* object = plat::objectCast<T>(child.get()); object && object->quorName() == name)
                    return object;
        return nullptr;
    }
    static std::vector<plat::Ref<KXAction>> clicks(plat::Object* object)
    {
        return plat::query<KXActor>(object)->quorActionsForEvent(KXActionEvent::click());
    }
};

std::unique_ptr<Imported> import(const StackWriter& writer)
{
    testsupport::TemporaryFolder folder("legacy-actions");
    const std::string path = (folder.path / "Old Stack").string();
    const Bytes bytes = writer.bytes();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    auto imported = std::make_unique<Imported>();
    imported->import.setShowsProgress(false);
    imported->import.setStack(imported->stack.get());
    imported->ok = imported->import.readFromFile(path);
    return imported;
}

KXUID* uidOf(plat::Object* object)
{
    auto* attributes = plat::query<KXObjectAttributes>(object);
    return attributes ? attributes->quorUID() : nullptr;
}

Button plainButton(uint16_t id, const std::string& name, std::vector<Bytes> items)
{
    Button b;
    b.id = id;
    b.name = name;
    b.kind = 4;
    b.rect = { 0, int16_t(id * 10), 10, int16_t(id * 10 + 8) };
    b.items = std::move(items);
    return b;
}

Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

} // namespace

TEST(LegacyActionsImport, ShowButtonShowsTheHiddenLogo)
{
    auto imported = import(headlineStack().writer);
    ASSERT_TRUE(imported->ok);
    auto* show = imported->named<KXButtonObject>(0, "Show");
    auto* logo = imported->named<KXImageObject>(0, "LOGO");
    ASSERT_TRUE(show && logo);
    const auto clicks = Imported::clicks(show);
    ASSERT_EQ(clicks.size(), 1u);
    auto* action = plat::objectCast<KXShowHideObjectAction>(clicks[0].get());
    ASSERT_TRUE(action);
    // One entry: the logo's UID, shown.
    const plat::Value map = action->UIDStringsToActionsMap();
    ASSERT_TRUE(map.isDictionary());
    EXPECT_EQ(map.asDictionary().size(), 1u);
    EXPECT_TRUE(map.asDictionary().contains(uidOf(logo)->stringValue()));
    // The import's own keys are gone from the button.
    EXPECT_TRUE(show->userInfoForKey("~actionForMultipleHideShowNBA~clicking").isNull());
}

TEST(LegacyActionsImport, ItemsAndPluginActionsOfAStack)
{
    StackWriter writer;
    writer.header.cardWidth = 64;
    writer.header.cardHeight = 32;
    Card card;
    card.id = 1;
    Graphic target;
    target.id = 5;
    target.name = "Star";
    target.rect = { 0, 0, 8, 8 };
    target.packflags = 0;
    target.pixels = packBits(Bytes(16 * 8, 1));
    card.items.push_back(graphic(target));
    // A web address, a runner of the button "Go", auto-typing, and an animation of one cel.
    card.items.push_back(button(plainButton(1, "Web", { buttonItem(kWebAddressItem, textBytes("a b.org")) })));
    card.items.push_back(button(plainButton(2, "Go", {})));
    card.items.push_back(button(plainButton(3, "Runner", { buttonItem(kPlugInActionItem, textBytes("go"), 15) })));
    card.items.push_back(button(plainButton(4, "Type", { buttonItem(kPlugInActionItem, textBytes("Hi{slow}x"), 17) })));
    card.items.push_back(
        button(plainButton(5, "Hide all", { buttonItem(kPlugInActionItem, textBytes("hide * *"), 18) })));
    Sprite sprite;
    sprite.triggerKind = 2;
    sprite.playSeconds = 3;
    sprite.points = { { 20, 10, 500 }, { 40, 10, 0 } };
    sprite.frames = { { { 0, 0, 8, 8 } } };
    const size_t rowBytes = 8 * ((8 + 15) / 16) * 2;
    sprite.firstPicture = cel(8, 8, 8, Bytes(rowBytes * 8, 0));
    card.items.push_back(
        button(plainButton(6, "Fly", { buttonItem(kAnimationItem, testsupport::legacy::sprite(sprite)) })));
    writer.cards.push_back(std::move(card));

    auto imported = import(writer);
    ASSERT_TRUE(imported->ok);

    auto* web = plat::objectCast<KXGoToURLAction>(Imported::clicks(imported->named<KXButtonObject>(0, "Web"))[0].get());
    ASSERT_TRUE(web);
    EXPECT_EQ(web->URLType(), KXGoToURLAction::WebPageURLType);

    auto runnerClicks = Imported::clicks(imported->named<KXButtonObject>(0, "Runner"));
    ASSERT_EQ(runnerClicks.size(), 1u);
    auto* runner = plat::objectCast<KXSequencerAction>(runnerClicks[0].get());
    ASSERT_TRUE(runner);
    ASSERT_EQ(runner->sequenceItems().size(), 1u);
    EXPECT_TRUE(runner->sequenceItems()[0]->objectUID()->isEqual(uidOf(imported->named<KXButtonObject>(0, "Go"))));

    auto* type
        = plat::objectCast<KXGhostWriterAction>(Imported::clicks(imported->named<KXButtonObject>(0, "Type"))[0].get());
    ASSERT_TRUE(type);
    EXPECT_EQ(type->commands().size(), 3u);

    // "hide * *": every object of the card, the stack and the card included.
    auto* hideAll = plat::objectCast<KXShowHideObjectAction>(
        Imported::clicks(imported->named<KXButtonObject>(0, "Hide all"))[0].get());
    ASSERT_TRUE(hideAll);
    EXPECT_GE(hideAll->UIDStringsToActionsMap().asDictionary().size(), 7u);

    // The animation: its image object first among the card's children, played by a click.
    KXCard* first = imported->card(0);
    ASSERT_TRUE(first);
    EXPECT_TRUE(plat::objectCast<KXImageObject>(first->quorChildren().front().get()));
    auto flyClicks = Imported::clicks(imported->named<KXButtonObject>(0, "Fly"));
    ASSERT_EQ(flyClicks.size(), 1u);
    EXPECT_TRUE(plat::objectCast<KXPlayAnimationAction>(flyClicks[0].get()));
}
