/*
 * Implements the four kinds of ghost writer commands as small value objects: a speed, an editing
 * key, a target UID or a string. Running a command turns its value into a call on the performer,
 * which keeps the timers and the typing state; the commands themselves only answer whether they
 * may follow the previous one at once. A value is loaded and saved by two routes, the key-value
 * accessors registered with the class and the keyed archive methods, and both use the same key
 * names. Equality and copying go by the held value, not by object identity.
 */
#include "deckcore/library/KXGhostWriterCommand.h"

#include "deckcore/library/KXGhostWriterActionPerformer.h"
#include "deckcore/library/KXTextViewProcessingAction.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"
#include "platform/text/AttributedString.h"

#include <cmath>

QUOR_DEFINE_PROTOCOL(KXGhostWriterSpeedCommandInterface, "KXGhostWriterSpeedCommandInterface")
QUOR_DEFINE_PROTOCOL(KXGhostWriterStuffCommandInterface, "KXGhostWriterStuffCommandInterface")
QUOR_DEFINE_PROTOCOL(KXGhostWriterTargetCommandInterface, "KXGhostWriterTargetCommandInterface")
QUOR_DEFINE_PROTOCOL(KXGhostWriterTypeTextCommandInterface, "KXGhostWriterTypeTextCommandInterface")

namespace {

// These names are part of the stored format for both routes, so changing one makes existing files
// lose that value on loading.
constexpr const char* kSpeedKey = "speed";
constexpr const char* kStuffTypeKey = "stuffType";
constexpr const char* kTargetKey = "targetObjectUID";
constexpr const char* kStringKey = "stringToType";
constexpr const char* kTextKey = "textToType";

// A stored speed: a whole number within 32 bits (a text of one too); 0, which no speed level
// is, for anything else.
int32_t storedSpeed(const plat::Value& value)
{
    // Null gives 0 without a log line: an absent speed is not treated as a wrong one.
    if (value.isNull()) return 0;
    // Any other kind of value becomes NaN, so the single test below rejects it together with bad
    // numbers.
    const double number = value.isString() || value.isNumber() ? value.asDouble() : NAN;
    // The range must be checked before the cast at the end, since converting a double outside 32
    // bits to int32_t is undefined. 4.0 passes and gives 4; 2.5 fails because its truncation is 2;
    // 3000000000 fails as larger than INT32_MAX. A 9 passes too: the limits of the speed levels
    // are left to the performer.
    if (!std::isfinite(number) || number != std::trunc(number) || number < INT32_MIN || number > INT32_MAX) {
        plat::logFormat("A ghost writer's stored speed %@ is no speed: the command changes nothing.", { value });
        return 0;
    }
    return int32_t(number);
}

// Only real text is accepted; a number is logged and dropped, not converted. Null is dropped
// silently. The second argument serves only to name the value in the log line.
std::string storedText(const plat::Value& value, const char* what)
{
    if (value.isString()) return value.asString();
    if (!value.isNull()) plat::logFormat("A ghost writer's stored %@ %@ is no text: left out.", { what, value });
    return {};
}

void configureBase(plat::Class& c)
{
    // Both storage protocols are adopted here on the base class; the four kinds below add only
    // their own interface.
    c.adopt(EXKeyValueCoding::protocol());
    c.adopt(plat::Coding::protocol());
}

} // namespace

QUOR_DEFINE_CLASS(KXGhostWriterCommand, "KXGhostWriterCommand", &configureBase)

void KXGhostWriterCommand::executeWithActionPerformer(KXGhostWriterActionPerformer*) const
{
    plat::Exception::raise(
        plat::InvalidArgumentException, plat::format("%@ does not say what it does.", { plat::Value(className()) }));
}

// MARK: Speed

QUOR_DEFINE_CLASS(KXGhostWriterSpeedCommand, "KXGhostWriterSpeedCommand", [](plat::Class& c) {
    using C = KXGhostWriterSpeedCommand;
    c.adopt(KXGhostWriterSpeedCommandInterface::protocol());
    // A wrong value resets the speed to 0 through storedSpeed; it does not keep the speed set
    // before.
    c.key<C>(
        kSpeedKey, [](const C& command) { return plat::Value(int64_t(command.speed())); },
        [](C& command, const plat::Value& value) { command.setSpeed(storedSpeed(value)); });
})

plat::Ref<KXGhostWriterSpeedCommand> KXGhostWriterSpeedCommand::initWithSpeed(int32_t speed)
{
    auto command = plat::make<KXGhostWriterSpeedCommand>();
    command->setSpeed(speed);
    return command;
}

std::optional<std::string> KXGhostWriterSpeedCommand::stringRepresentation() const
{
    return "{" + std::to_string(speed_) + "}";
}

void KXGhostWriterSpeedCommand::executeWithActionPerformer(KXGhostWriterActionPerformer* performer) const
{
    performer->setTypingSpeed(speed_);
}

bool KXGhostWriterSpeedCommand::isEqual(const plat::Object* other) const
{
    auto* command = plat::objectCast<KXGhostWriterSpeedCommand>(const_cast<plat::Object*>(other));
    // The null check makes a command unequal to anything the cast refuses, such as a command of
    // another kind.
    return command && command->speed_ == speed_;
}

plat::Ref<plat::Object> KXGhostWriterSpeedCommand::copyObject() const { return initWithSpeed(speed_); }

std::vector<std::string> KXGhostWriterSpeedCommand::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return { kSpeedKey };
}

void KXGhostWriterSpeedCommand::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    coder.encodeInt32(speed_, kSpeedKey);
}

bool KXGhostWriterSpeedCommand::initWithCoder(plat::KeyedUnarchiver& coder)
{
    // Decoded as a general value, not as an int32, so that archives get the same checks as
    // property lists. A bad speed becomes 0 and the command still loads, which keeps the rest of
    // the writer's list usable.
    speed_ = storedSpeed(coder.decodeValue(kSpeedKey));
    return true;
}

// MARK: Editing keys

QUOR_DEFINE_CLASS(KXGhostWriterStuffCommand, "KXGhostWriterStuffCommand", [](plat::Class& c) {
    using C = KXGhostWriterStuffCommand;
    c.adopt(KXGhostWriterStuffCommandInterface::protocol());
    c.key<C>(
        kStuffTypeKey, [](const C& command) { return plat::Value(command.stuffType()); },
        [](C& command, const plat::Value& value) { command.setStuffType(storedText(value, "editing key")); });
})

plat::Ref<KXGhostWriterStuffCommand> KXGhostWriterStuffCommand::initWithStuffType(const std::string& type)
{
    auto command = plat::make<KXGhostWriterStuffCommand>();
    // Any text is taken as it is. A type that matches none of the four constants shows up later,
    // as a command without a text form that does nothing when run.
    command->setStuffType(type);
    return command;
}

std::optional<std::string> KXGhostWriterStuffCommand::stringRepresentation() const
{
    // Comparing a std::string with these constants compares characters, not pointers, so a type
    // read from a file matches as well as one set in code.
    if (stuffType_ == KXGhostWriterBackspace) return "{backspace}";
    if (stuffType_ == KXGhostWriterErase) return "{erase}";
    if (stuffType_ == KXGhostWriterMoveLeft) return "{move left}";
    if (stuffType_ == KXGhostWriterMoveRight) return "{move right}";
    return std::nullopt;
}

bool KXGhostWriterStuffCommand::shouldRunWithoutDelayAfterCommand(const KXGhostWriterCommand*) const
{
    // The previous command plays no part. Backspace and the two moves wait one interval each, so
    // three backspaces at 0.2 seconds take 0.6 seconds, while an erase adds no wait of its own.
    return stuffType_ == KXGhostWriterErase;
}

void KXGhostWriterStuffCommand::executeWithActionPerformer(KXGhostWriterActionPerformer* performer) const
{
    // The chain has no final else: an unknown type makes no call on the performer and raises
    // nothing.
    if (stuffType_ == KXGhostWriterBackspace)
        performer->backspace();
    else if (stuffType_ == KXGhostWriterErase)
        performer->erase();
    else if (stuffType_ == KXGhostWriterMoveLeft)
        performer->moveLeft();
    else if (stuffType_ == KXGhostWriterMoveRight)
        performer->moveRight();
}

bool KXGhostWriterStuffCommand::isEqual(const plat::Object* other) const
{
    auto* command = plat::objectCast<KXGhostWriterStuffCommand>(const_cast<plat::Object*>(other));
    return command && command->stuffType_ == stuffType_;
}

plat::Ref<plat::Object> KXGhostWriterStuffCommand::copyObject() const { return initWithStuffType(stuffType_); }

std::vector<std::string> KXGhostWriterStuffCommand::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return { kStuffTypeKey };
}

void KXGhostWriterStuffCommand::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    coder.encodeValue(stuffType_, kStuffTypeKey);
}

bool KXGhostWriterStuffCommand::initWithCoder(plat::KeyedUnarchiver& coder)
{
    stuffType_ = storedText(coder.decodeValue(kStuffTypeKey), "editing key");
    return true;
}

// MARK: Target

QUOR_DEFINE_CLASS(KXGhostWriterTargetCommand, "KXGhostWriterTargetCommand", [](plat::Class& c) {
    using C = KXGhostWriterTargetCommand;
    c.adopt(KXGhostWriterTargetCommandInterface::protocol());
    c.key<C>(
        kTargetKey,
        [](const C& command) {
            KXUID* uid = command.targetObjectUID();
            // Having no target reads as a null value, not as an object value around a null
            // reference.
            return uid ? plat::Value(plat::Ref<plat::Object>(uid)) : plat::Value();
        },
        [](C& command, const plat::Value& value) {
            // The local reference keeps the UID alive until the setter, which takes a bare
            // pointer, has stored its own reference.
            plat::Ref<KXUID> uid = KXUIDFromStoredValue(value);
            // Null is a valid way to say "no target" and is not logged. In both cases the setter
            // below receives null and clears the earlier target.
            if (!uid && !value.isNull())
                plat::logFormat(
                    "A ghost writer's stored target %@ names no object: the command names none.", { value });
            command.setTargetObjectUID(uid.get());
        });
})

plat::Ref<KXGhostWriterTargetCommand> KXGhostWriterTargetCommand::initWithTargetObjectUID(KXUID* uid)
{
    auto command = plat::make<KXGhostWriterTargetCommand>();
    command->setTargetObjectUID(uid);
    return command;
}

void KXGhostWriterTargetCommand::setTargetObjectUID(KXUID* uid)
{
    // An equal UID leaves the present object in place, so the getter may return a different object
    // from the one passed in. The check on uid before KXSameUID lets a null get past this line and
    // clear the target.
    if (uid == targetObjectUID_.get() || (uid && KXSameUID(uid, targetObjectUID_.get()))) return;
    targetObjectUID_ = uid;
}

std::optional<std::string> KXGhostWriterTargetCommand::stringRepresentation() const
{
    // A target that names nothing writes the text of nothing, as a formatted nil does.
    return "{goto " + (targetObjectUID_ ? targetObjectUID_->stringValue() : std::string("(null)")) + "}";
}

void KXGhostWriterTargetCommand::executeWithActionPerformer(KXGhostWriterActionPerformer* performer) const
{
    performer->setTargetObjectUID(targetObjectUID_.get());
}

bool KXGhostWriterTargetCommand::isEqual(const plat::Object* other) const
{
    auto* command = plat::objectCast<KXGhostWriterTargetCommand>(const_cast<plat::Object*>(other));
    if (!command) return false;
    // The pointer test comes first so that two commands without a target are equal, whatever
    // KXSameUID answers for nulls.
    return command->targetObjectUID_ == targetObjectUID_
        || KXSameUID(command->targetObjectUID_.get(), targetObjectUID_.get());
}

plat::Ref<plat::Object> KXGhostWriterTargetCommand::copyObject() const
{
    // The UID is copied too, so the new command does not share its target object with this one; no
    // target stays no target.
    plat::Ref<KXUID> uid = targetObjectUID_ ? plat::objectCast<KXUID>(targetObjectUID_->copyObject()) : nullptr;
    return initWithTargetObjectUID(uid.get());
}

std::vector<std::string> KXGhostWriterTargetCommand::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return { kTargetKey };
}

void KXGhostWriterTargetCommand::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    // Without a target nothing is written under the key.
    if (targetObjectUID_) coder.encodeObject(targetObjectUID_.get(), kTargetKey);
}

bool KXGhostWriterTargetCommand::initWithCoder(plat::KeyedUnarchiver& coder)
{
    targetObjectUID_ = coder.decodeObjectOfClass<KXUID>(kTargetKey);
    return true;
}

// MARK: Typing

QUOR_DEFINE_CLASS(KXGhostWriterTypeTextCommand, "KXGhostWriterTypeTextCommand", [](plat::Class& c) {
    using C = KXGhostWriterTypeTextCommand;
    c.adopt(KXGhostWriterTypeTextCommandInterface::protocol());
    c.key<C>(
        kStringKey, [](const C& command) { return plat::Value(command.stringToType()); },
        [](C& command, const plat::Value& value) {
            // Unlike the speed and the editing key, a wrong value here leaves the string
            // untouched. If it was unset it stays unset, so the older styled text can still supply
            // the characters.
            if (value.isString())
                command.setStringToType(value.asString());
            else if (!value.isNull())
                plat::logFormat("A ghost writer's stored text %@ is no text: left out.", { value });
        });
    // Read from older files, never written: the string above carries its characters.
    c.key<C>(
        kTextKey, [](const C&) { return plat::Value(); },
        [](C& command, const plat::Value& value) {
            // Plain text under the older key is wrapped as an attributed string so that both forms
            // go through the same setter. The wrapper may be temporary, because the setter copies
            // the characters out.
            if (auto* text = value.asObject<plat::AttributedString>())
                command.setTextToType(text);
            else if (value.isString())
                command.setTextToType(plat::AttributedString::createWithUTF8(value.asString()).get());
            else if (!value.isNull())
                plat::logFormat("A ghost writer's stored styled text %@ is no text: left out.", { value });
        });
})

plat::Ref<KXGhostWriterTypeTextCommand> KXGhostWriterTypeTextCommand::initWithStringToType(const std::string& text)
{
    auto command = plat::make<KXGhostWriterTypeTextCommand>();
    command->setStringToType(text);
    return command;
}

std::string KXGhostWriterTypeTextCommand::stringToType() const
{
    // What counts is whether the string was set, not whether it has characters: a string set to ""
    // wins over a styled text "Hi", and nothing is typed. The order in which the two keys are
    // loaded therefore does not matter.
    if (stringToType_) return *stringToType_;
    return textToType_ ? *textToType_ : std::string();
}

void KXGhostWriterTypeTextCommand::setTextToType(const plat::AttributedString* text)
{
    // Only the characters are kept and the styling is dropped; null removes the older text.
    textToType_ = text ? std::optional<std::string>(text->string()) : std::nullopt;
}

bool KXGhostWriterTypeTextCommand::shouldRunWithoutDelayAfterCommand(const KXGhostWriterCommand* previous) const
{
    // The interface is no base of KXGhostWriterCommand, so reaching it takes a dynamic_cast. That
    // gives null for a null previous command or another kind, and the answer is then true.
    auto* stuff = dynamic_cast<const KXGhostWriterStuffCommandInterface*>(previous);
    return !(stuff && stuff->stuffType() == KXGhostWriterBackspace);
}

void KXGhostWriterTypeTextCommand::executeWithActionPerformer(KXGhostWriterActionPerformer* performer) const
{
    // This only hands the string over; the performer types it tick by tick afterwards, so the
    // command is not over when this call returns.
    performer->setTextToType(stringToType());
}

bool KXGhostWriterTypeTextCommand::isEqual(const plat::Object* other) const
{
    auto* command = plat::objectCast<KXGhostWriterTypeTextCommand>(const_cast<plat::Object*>(other));
    // Compares the strings that would be typed, so a command loaded from an older file equals a
    // new one with the same characters.
    return command && command->stringToType() == stringToType();
}

plat::Ref<plat::Object> KXGhostWriterTypeTextCommand::copyObject() const
{
    // The copy has its string set even when this command had only the older text or neither, so a
    // styled text given to the copy later has no effect.
    return initWithStringToType(stringToType());
}

std::vector<std::string> KXGhostWriterTypeTextCommand::keysForExtraStoringWithCodingContext(
    const EXCodingContext*) const
{
    return { kStringKey };
}

std::vector<std::string> KXGhostWriterTypeTextCommand::keysForExtraLoadingWithCodingContext(
    const EXCodingContext*) const
{
    // Loading asks for more keys than storing writes: the older text key and three names derived
    // from it are read but not saved again.
    return { kStringKey, kTextKey, extraKeyForMultiRepresentations(kTextKey), extraKeyForArchiving(kTextKey),
        extraKeyForKeyedArchiving(kTextKey) };
}

void KXGhostWriterTypeTextCommand::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    // Writes the resulting string, so text that came from the older key is saved under the current
    // one.
    coder.encodeValue(stringToType(), kStringKey);
}

bool KXGhostWriterTypeTextCommand::initWithCoder(plat::KeyedUnarchiver& coder)
{
    const plat::Value string = coder.decodeValue(kStringKey);
    // Assigned only when it is text; otherwise the field stays unset and the styled text read next
    // can take its place.
    if (string.isString()) stringToType_ = string.asString();
    plat::Ref<plat::Object> text = coder.decodeObject(kTextKey);
    if (auto* styled = plat::objectCast<plat::AttributedString>(text.get())) setTextToType(styled);
    return true;
}
