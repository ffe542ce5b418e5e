// The older auto-type action: its brace language parsed and validated, and its conversion into a
// ghost writer, both directly and when a stored actor is loaded.
#include "deckcore/actions/KXActor.h"
#include "deckcore/library/KXAutoTypeAction.h"
#include "deckcore/library/KXGhostWriterAction.h"
#include "deckcore/library/KXGhostWriterCommand.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXSystemTextViewAttributes.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/AttributedString.h"

#include <gtest/gtest.h>

namespace {

using Parsed = std::vector<KXAutoTypeCommand>;

// Checks how text with commands in braces is split into numbered commands, tested for well-formed
// braces and turned into a ghost writer. autoType() builds the actions to convert, and most checks
// of a conversion compare the writer's text form, whose pieces are parted by "|". The last test
// goes through stored dictionaries, where the conversion happens during loading instead of by a
// direct call.
constexpr const char* U1 = "11111111-2222-4333-8444-555555555555";
constexpr const char* U2 = "66666666-7777-4888-9999-AAAAAAAAAAAA";

// No `uids` and an empty list are different inputs: without `uids` the action's list is left
// untouched and the writer gets no target, while an empty list gives it "{goto (null)}".
plat::Ref<KXAutoTypeAction> autoType(const std::string& text, std::optional<std::vector<std::string>> uids)
{
    auto action = plat::make<KXAutoTypeAction>();
    action->setTextToType(plat::AttributedString::createWithUTF8(text).get());
    if (uids) {
        std::vector<plat::Ref<KXUID>> list;
        for (const auto& uid : *uids) list.push_back(KXUID::UIDWithString(uid));
        action->setTextViewUIDs(list);
    }
    return action;
}

} // namespace

// The number is the command's kind: 0 to 6 are the speeds from fastest to slowest, 7 is any other
// word, 8 is erase and 9 is text to type. An unclosed "{" merely splits the text and empty braces
// leave nothing, but the surplus "}" in "{x}}y" costs the whole result, even the part before it.
TEST(AutoType, TheBraceLanguageParsesPieceByPiece)
{
    const struct {
        const char* text;
        Parsed parsed;
    } cases[] = {
        { "{slow}Hello{Field 2}world{erase}",
            { { 4, "slow" }, { 9, "Hello" }, { 7, "Field 2" }, { 9, "world" }, { 8, "erase" } } },
        { "{normal}abc", { { 3, "normal" }, { 9, "abc" } } },
        { "{Fast}x", { { 7, "Fast" }, { 9, "x" } } }, // words are case-sensitive
        { "a{b", { { 9, "a" }, { 9, "b" } } },
        { "a{}b", { { 9, "a" }, { 9, "b" } } },
        { "{x}}y", {} },
        { "x}y", { { 7, "x" }, { 9, "y" } } }, // a "}" before the first "{" makes a word
        { "", {} },
        { "{fastest}{faster}{fast}{slower}{slowest}",
            { { 0, "fastest" }, { 1, "faster" }, { 2, "fast" }, { 5, "slower" }, { 6, "slowest" } } },
    };
    for (const auto& c : cases) EXPECT_EQ(KXAutoTypeAction::parseStringToCommands(c.text), c.parsed) << c.text;
}

// Stricter than the parser: "a{b" and "x}y" still give commands there, but an unpaired brace is
// refused here. Empty text and empty braces pass.
TEST(AutoType, ValidationWantsBracesPairedAndFlat)
{
    for (const char* text : { "{{x}}", "}x{", "{x", "x}", "{a}}" })
        EXPECT_FALSE(KXAutoTypeAction::validateStringToType(text)) << text;
    for (const char* text : { "", "a{b}c{d}", "plain", "{}" })
        EXPECT_TRUE(KXAutoTypeAction::validateStringToType(text)) << text;
}

// Speeds are numbered one higher in the writer: normal is 3 for the parser and {4} here, fastest
// is 0 and {1}. Of two listed UIDs only the last becomes the target.
TEST(AutoType, ConversionMakesTheEquivalentGhostWriter)
{
    plat::AutoreleasePool pool;
    const struct {
        const char* text;
        std::optional<std::vector<std::string>> uids;
        std::string commands; // the writer's text form, "-" for a target naming nothing
    } cases[] = {
        { "{normal}abc", std::nullopt, "|{4}|abc|" },
        { "{normal}abc", std::vector<std::string> { U1, U2 }, std::string("|{goto ") + U2 + "}|{4}|abc|" },
        { "x", std::vector<std::string> {}, "|{goto (null)}|x|" },
        // No card while loading: a word names no object.
        { "{Fast}x{erase}{fastest}", std::nullopt, "|{goto (null)}|x|{erase}|{1}|" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        plat::Ref<KXAutoTypeAction> old = autoType(c.text, c.uids);
        old->setSynchronous(true);
        old->addActionEvent(KXActionEvent::arrive());
        plat::Ref<KXGhostWriterAction> writer = KXGhostWriterAction::ghostWriterActionFromAutoTypeAction(old.get());
        EXPECT_EQ(writer->commandsTextForm(), c.commands);
        EXPECT_TRUE(writer->isSynchronous());
        EXPECT_EQ(writer->events(), old->events());
    }
    // Editor-side: an empty UID list gives a writer whose first target names nothing: invalid.
    EXPECT_FALSE(
        KXGhostWriterAction::ghostWriterActionFromAutoTypeAction(autoType("x", std::vector<std::string> {}).get())
            ->isValid());
}

TEST(AutoType, AGoToWordFindsTheNamedTextViewOfTheActionsCard)
{
    plat::AutoreleasePool pool;
    auto stack = KXUserObject::defaultObject<KXStack>();
    auto card = KXUserObject::defaultObject<KXCard>();
    stack->addChild(card.get());
    plat::Ref<KXSystemTextView> field = KXSystemTextView::defaultObject();
    plat::query<KXMutableObjectAttributes>(field.get())->setQuorName("Field 2");
    card->addChild(field.get());
    plat::Ref<KXAutoTypeAction> old = autoType("{Field 2}hi{Field 3}", std::nullopt);
    // The lookup goes through the action's card, so without this line both words would become
    // "{goto (null)}". With it, "Field 2" turns into the view's UID and "Field 3" still names
    // nothing.
    card->actor()->setActions({ old });
    EXPECT_EQ(old->textViewWithTitle("Field 2"), plat::query<KXSystemTextViewAttributes>(field.get()));
    EXPECT_EQ(old->textViewWithTitle("field 2"), nullptr);
    plat::Ref<KXGhostWriterAction> writer = KXGhostWriterAction::ghostWriterActionFromAutoTypeAction(old.get());
    EXPECT_EQ(writer->commandsTextForm(), "|{goto " + field->UID()->stringValue() + "}|hi|{goto (null)}|");
}

TEST(AutoType, LoadingAStoredActorTurnsEveryAutoTypeActionIntoAGhostWriter)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXAutoTypeAction> old = autoType("{slow}ab", std::vector<std::string> { U1 });
    old->addActionEvent(KXActionEvent::click());
    const plat::Value stored = extraDictionaryRepresentation(old.get());
    // Stored as the older kind: its lists, then its styled text in both representations.
    EXPECT_TRUE(stored["textViewUIDs-EXConformedCollection"].isArray());
    EXPECT_TRUE(stored["textToType-EXMultiRepresentations"].isDictionary());

    // The same stored action is listed twice, which shows that the conversion reaches every entry
    // and not just the first.
    const plat::Value actorStored = plat::Value::dict(
        { { "EXClassName", "KXActor" }, { "actions-EXConformedCollection", plat::Value::array({ stored, stored }) } });
    auto actor = plat::objectCast<KXActor>(objectWithExtraDictionary(KXActor::classObject(), actorStored));
    ASSERT_TRUE(actor);
    ASSERT_EQ(actor->quorActions().size(), 2u);
    for (const auto& action : actor->quorActions()) {
        auto* writer = plat::objectCast<KXGhostWriterAction>(action.get());
        ASSERT_TRUE(writer);
        // The listed UID comes first as the target, then slow, kind 4 for the parser, as {5}.
        EXPECT_EQ(writer->commandsTextForm(), std::string("|{goto ") + U1 + "}|{5}|ab|");
        EXPECT_TRUE(writer->runsWithActionEvent(KXActionEvent::click()));
    }
    // Stored again, it is a ghost writer.
    EXPECT_EQ(extraDictionaryRepresentation(actor->quorActions()[0].get())["EXClassName"],
        plat::Value("KXGhostWriterAction"));

    // A stored text that is no text converts to a writer with only its target.
    plat::Value damaged = stored;
    damaged.mutableDictionary().set("textToType", 12);
    // With this entry gone too, the number 12 is all that is left of the text. Loading still
    // succeeds, and the writer has a target but nothing to type.
    damaged.mutableDictionary().remove("textToType-EXMultiRepresentations");
    // A single action read without an actor is converted as well, so the conversion does not
    // depend on loading a whole actor.
    auto writer = plat::objectCast<KXGhostWriterAction>(objectWithExtraDictionary(KXAction::classObject(), damaged));
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->commandsTextForm(), std::string("|{goto ") + U1 + "}|");
}
