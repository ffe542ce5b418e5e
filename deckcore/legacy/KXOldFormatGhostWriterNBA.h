// The typing commands of an older stack's auto-type plug-in action.
//
// The text types as it stands, except for words in braces: "{fastest}" … "{slowest}" set the
// typing speed (1 to 7), "{erase}" and "{backspace}" (and every "@") erase, any other word
// names the text box on the card to type into.
#pragma once

#include "platform/runtime/Object.h"

#include <string>
#include <vector>

class KXGhostWriterCommand;

inline constexpr const char* KXOldFileFormatImportAutoTypeActionOpenBracket = "{";
inline constexpr const char* KXOldFileFormatImportAutoTypeActionCloseBracket = "}";
inline constexpr const char* KXOldFileFormatImportAutoTypeActionFastestCommand = "fastest";
inline constexpr const char* KXOldFileFormatImportAutoTypeActionFasterCommand = "faster";
inline constexpr const char* KXOldFileFormatImportAutoTypeActionFastCommand = "fast";
inline constexpr const char* KXOldFileFormatImportAutoTypeActionDefaultCommand = "normal";
inline constexpr const char* KXOldFileFormatImportAutoTypeActionSlowCommand = "slow";
inline constexpr const char* KXOldFileFormatImportAutoTypeActionSlowerCommand = "slower";
inline constexpr const char* KXOldFileFormatImportAutoTypeActionSlowestCommand = "slowest";
inline constexpr const char* KXOldFileFormatImportAutoTypeActionEraseCommand = "erase";
inline constexpr const char* KXOldFileFormatImportAutoTypeActionBackspaceCommand = "backspace";

class KXOldFormatGhostWriterNBA {
public:
    // The commands of the whole text, in order; `card` holds the text boxes by their old names.
    static std::vector<plat::Ref<KXGhostWriterCommand>> ghostWriterActionCommandsForString(
        const std::string& text, plat::Object* card);
    // The command of one word between braces; nothing for an empty word.
    static plat::Ref<KXGhostWriterCommand> ghostWriterCommandForString(const std::string& word, plat::Object* card);
};
