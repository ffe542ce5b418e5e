// The brace language of stored auto-type actions: any text is parsed, validated and converted
// into a ghost writer without harm. The first byte of the input chooses the action's UID list
// (0: none, 1: empty, otherwise one UID); the rest is the text.
//
// What must hold: every parsed command has a non-empty text without braces; a text the
// validation accepts parses into exactly its characters with the braces taken out; the writer
// holds one command per parsed command, after a target command when there is a UID list; and its
// stored form makes a writer that stores the same.
#include "deckcore/library/KXAutoTypeAction.h"
#include "deckcore/library/KXGhostWriterAction.h"
#include "deckcore/util/objects/KXUID.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/AttributedString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    plat::AutoreleasePool pool;
    const uint8_t list = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::vector<KXAutoTypeCommand> parsed = KXAutoTypeAction::parseStringToCommands(text);
    std::string joined;
    for (const KXAutoTypeCommand& command : parsed) {
        if (command.command.empty()) fuzz::fail("a parsed command is empty");
        if (command.command.find_first_of("{}") != std::string::npos)
            fuzz::failTexts("a parsed command holds a brace", text, command.command);
        if (command.commandType < 0 || command.commandType > KXAutoTypeCommand::kText)
            fuzz::fail("a parsed command has no known type");
        joined += command.command;
    }
    if (KXAutoTypeAction::validateStringToType(text)) {
        std::string unbraced;
        for (char c : text)
            if (c != '{' && c != '}') unbraced += c;
        if (joined != unbraced) fuzz::failTexts("a valid text parses into other characters", unbraced, joined);
    }

    auto old = plat::make<KXAutoTypeAction>();
    old->setTextToType(plat::AttributedString::createWithUTF8(text).get());
    if (list == 1) old->setTextViewUIDs({});
    if (list > 1) old->setTextViewUIDs({ KXUID::UIDWithString("11111111-2222-4333-8444-555555555555") });
    plat::Ref<KXGhostWriterAction> writer = KXGhostWriterAction::ghostWriterActionFromAutoTypeAction(old.get());
    // The styled text may have replaced ill-formed bytes: count what the action holds.
    const size_t expected = KXAutoTypeAction::parseStringToCommands(old->plainTextToType()).size() + (list ? 1 : 0);
    if (writer->commands().size() != expected) fuzz::fail("the writer does not hold one command per parsed command");

    const plat::Value stored = extraDictionaryRepresentation(writer.get());
    auto again = plat::objectCast<KXGhostWriterAction>(objectWithExtraDictionary(KXAction::classObject(), stored));
    if (!again || !again->isEqual(writer.get())) fuzz::fail("a converted writer does not load back equal");
    const plat::Value storedAgain = extraDictionaryRepresentation(again.get());
    if (!fuzz::sameValue(stored, storedAgain))
        fuzz::failValues("a converted writer changed in a round trip", stored, storedAgain);
    return 0;
}
