/*
 * Turns auto-type text into an ordered list of typing commands. The text is cut at opening braces
 * and each piece at its closing brace; the word before that brace goes through
 * ghostWriterCommandForString and the rest is typed as it stands. The word becomes a speed, an
 * erase or a backspace, or, failing those, a target looked up on the card.
 */
#include "deckcore/legacy/KXOldFormatGhostWriterNBA.h"

#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatNBAText.h"
#include "deckcore/library/KXGhostWriterCommand.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/model/KXUserObjectInterfaces.h"

std::vector<plat::Ref<KXGhostWriterCommand>> KXOldFormatGhostWriterNBA::ghostWriterActionCommandsForString(
    const std::string& text, plat::Object* card)
{
    std::string typed;
    for (char c : text) {
        // Rewritten as a braced word so that one path handles both: "ab@c" becomes
        // "ab{backspace}c" and gives type, backspace, type.
        if (c == '@')
            typed += std::string(KXOldFileFormatImportAutoTypeActionOpenBracket)
                + KXOldFileFormatImportAutoTypeActionBackspaceCommand + KXOldFileFormatImportAutoTypeActionCloseBracket;
        else
            typed.push_back(c);
    }
    std::vector<plat::Ref<KXGhostWriterCommand>> commands;
    for (const std::string& piece : KXOldFormatNBASplit(typed, KXOldFileFormatImportAutoTypeActionOpenBracket)) {
        std::vector<std::string> parts = KXOldFormatNBASplit(piece, KXOldFileFormatImportAutoTypeActionCloseBracket);
        // No closing brace means plain text, even after an opening one: "{slow" types "slow".
        if (parts.size() == 1) {
            if (!parts[0].empty()) commands.push_back(KXGhostWriterTypeTextCommand::initWithStringToType(parts[0]));
        } else if (parts.size() == 2) {
            // Null for "{}", which adds no command, while text after it is still typed.
            if (plat::Ref<KXGhostWriterCommand> command = ghostWriterCommandForString(parts[0], card))
                commands.push_back(std::move(command));
            if (!parts[1].empty()) commands.push_back(KXGhostWriterTypeTextCommand::initWithStringToType(parts[1]));
        }
    }
    return commands;
}

plat::Ref<KXGhostWriterCommand> KXOldFormatGhostWriterNBA::ghostWriterCommandForString(
    const std::string& word, plat::Object* card)
{
    if (word.empty()) return nullptr;
    const std::string lower = KXOldFormatNBALower(word);
    static const char* const speeds[] = { KXOldFileFormatImportAutoTypeActionFastestCommand,
        KXOldFileFormatImportAutoTypeActionFasterCommand, KXOldFileFormatImportAutoTypeActionFastCommand,
        KXOldFileFormatImportAutoTypeActionDefaultCommand, KXOldFileFormatImportAutoTypeActionSlowCommand,
        KXOldFileFormatImportAutoTypeActionSlowerCommand, KXOldFileFormatImportAutoTypeActionSlowestCommand };
    // The place in the array gives the speed: "normal" is fourth, so 4. Reserved words are matched
    // before boxes, so a text box called "slow" cannot be targeted.
    for (int32_t speed = 1; speed <= 7; ++speed)
        if (lower == speeds[speed - 1]) return KXGhostWriterSpeedCommand::initWithSpeed(speed);
    if (lower == KXOldFileFormatImportAutoTypeActionEraseCommand)
        return KXGhostWriterStuffCommand::initWithStuffType(KXGhostWriterErase);
    if (lower == KXOldFileFormatImportAutoTypeActionBackspaceCommand)
        return KXGhostWriterStuffCommand::initWithStuffType(KXGhostWriterBackspace);
    KXUID* uid = nullptr;
    if (auto* container = dynamic_cast<KXImportUserInfoContainer*>(card)) {
        // The key is made from the word as written, not from its lower-cased copy.
        const plat::Value box = container->userInfoForKey(
            "~itemShortName_" + KXOldFormatDocument::recreationItemNameFromString(word) + "_type_FIELD");
        if (auto* object = box.asObject<KXUserObject>()) uid = object->UID();
    }
    // When no object is found the command is still made, with a null UID.
    return KXGhostWriterTargetCommand::initWithTargetObjectUID(uid);
}
