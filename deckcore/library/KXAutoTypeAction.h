// The older form of typing into text objects: one styled text in which words in braces switch
// the speed ("fastest", "faster", "fast", "normal", "slow", "slower", "slowest"), erase the
// text object ("erase") or go to the text object of that name (any other word). It is kept only
// to read stored stacks: loading a stored auto-type action answers the equivalent ghost writer
// (KXGhostWriterAction::ghostWriterActionFromAutoTypeAction) in its place, and it is not among
// the actions offered.
//
// Brace language (`parseStringToCommands`): the text is cut at every "{", each piece at every
// "}"; a piece of one non-empty part is text; a piece of exactly two parts gives the command of
// its first part (when not empty) and then the text of its second (when not empty); any other
// piece gives nothing. Words are compared exactly. `validateStringToType` answers whether braces
// pair and do not nest. Nothing in the system calls the validation.
//
// Stored form: the text-view base's keys and "textToType-EXMultiRepresentations".
//
// Main thread only.
#pragma once

#include "deckcore/library/KXTextViewProcessingAction.h"

#include <string>
#include <string_view>
#include <vector>

namespace plat {
class AttributedString;
}

inline constexpr const char* KXAutoTypeActionFastestCommand = "fastest";
inline constexpr const char* KXAutoTypeActionFasterCommand = "faster";
inline constexpr const char* KXAutoTypeActionFastCommand = "fast";
inline constexpr const char* KXAutoTypeActionDefaultCommand = "normal";
inline constexpr const char* KXAutoTypeActionSlowCommand = "slow";
inline constexpr const char* KXAutoTypeActionSlowerCommand = "slower";
inline constexpr const char* KXAutoTypeActionSlowestCommand = "slowest";
inline constexpr const char* KXAutoTypeActionEraseCommand = "erase";
inline constexpr const char* KXAutoTypeActionOpenBracket = "{";
inline constexpr const char* KXAutoTypeActionCloseBracket = "}";

// One parsed command: types 0 to 6 the speeds (fastest to slowest), 7 go to the text object named
// `command`, 8 erase, 9 type `command`.
struct KXAutoTypeCommand {
    static constexpr int32_t kGoTo = 7;
    static constexpr int32_t kErase = 8;
    static constexpr int32_t kText = 9;
    int32_t commandType = kText;
    std::string command;
    bool operator==(const KXAutoTypeCommand&) const = default;
};

class KXAutoTypeTextToTypeAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXAutoTypeActionAttributes : public virtual KXAutoTypeTextToTypeAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXAutoTypeAction : public KXTextViewProcessingAction, public KXAutoTypeActionAttributes {
    QUOR_OBJECT(KXAutoTypeAction, KXTextViewProcessingAction)
public:
    KXAutoTypeAction() = default;

    plat::AttributedString* textToType() const { return textToType_.get(); }
    // Undoable ("Set Text To Type"), announced; nothing for an equal text.
    void setTextToType(plat::AttributedString* text);
    // The characters of the text ("" without one).
    std::string plainTextToType() const;

    // The machinery of the older typing never starts: the start finishes at once.
    void startInContext(KXActionExecutionContext* context) override;
    bool canBeStopped() const override { return true; }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

    static int32_t commandTypeForString(std::string_view word);
    static std::vector<KXAutoTypeCommand> parseStringToCommands(std::string_view text);
    static bool validateStringToType(std::string_view text);

protected:
    ~KXAutoTypeAction() override = default;

private:
    friend struct KXAutoTypeActionStoring;
    plat::Ref<plat::AttributedString> textToType_;
};
