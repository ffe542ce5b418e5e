/*
 * Loads a stored auto-type action and hands back a ghost writer that does the same. The class's
 * init method first loads the old action with its keys, then passes it to
 * ghostWriterActionFromAutoTypeAction, which copies the settings and turns each command from
 * parseStringToCommands into a ghost writer command. The parser and the conversion share the
 * command type numbers, so a change to one must be matched in the other. Starting the old action
 * types nothing and goes straight to the stop.
 */
#include "deckcore/library/KXAutoTypeAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/library/KXGhostWriterAction.h"
#include "deckcore/library/KXGhostWriterCommand.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Format.h"
#include "platform/text/AttributedString.h"

#include <span>

QUOR_DEFINE_PROTOCOL(KXAutoTypeTextToTypeAttribute, "KXAutoTypeTextToTypeAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXAutoTypeActionAttributes, "KXAutoTypeActionAttributes", &KXAutoTypeTextToTypeAttribute::protocol())

namespace {

constexpr const char* kTextToTypeKey = "textToType";

// The position in this table is the command type: "fastest" is 0, "normal" 3, "slowest" 6. The
// conversion derives the ghost writer's speed from it, so reordering the words changes how stored
// texts play.
constexpr const char* kWords[] = { KXAutoTypeActionFastestCommand, KXAutoTypeActionFasterCommand,
    KXAutoTypeActionFastCommand, KXAutoTypeActionDefaultCommand, KXAutoTypeActionSlowCommand,
    KXAutoTypeActionSlowerCommand, KXAutoTypeActionSlowestCommand };

// Keeps empty parts, so n separators always give n + 1 parts, and an empty text gives one empty
// part. The parts point into the caller's text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

} // namespace

struct KXAutoTypeActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXAutoTypeAction;
        c.adopt(KXAutoTypeActionAttributes::protocol());
        c.key<A>(
            kTextToTypeKey,
            [](const A& a) {
                return a.textToType_ ? plat::Value(plat::Ref<plat::Object>(a.textToType_)) : plat::Value();
            },
            [](A& a, const plat::Value& value) {
                // Writes the field directly, since loading should neither register an undo nor
                // announce a change. A plain string is accepted and wrapped; null leaves the field
                // alone without a log line.
                if (auto* text = value.asObject<plat::AttributedString>())
                    a.textToType_ = text;
                else if (value.isString())
                    a.textToType_ = plat::AttributedString::createWithUTF8(value.asString());
                else if (!value.isNull())
                    plat::logFormat("An auto-type action's stored text %@ is no text: it types nothing.", { value });
            });
        // A stored auto-type action is made, then answered as the ghost writer that does the same.
        c.addMethod(plat::Sel(EXInitWithExtraDictionarySelector), plat::MethodSignature { "", 2, false },
            [](plat::Object& self, std::span<const plat::Value> args) -> plat::Value {
                const plat::Value& stored = args.empty() ? plat::Value::null() : args[0];
                auto* context = args.size() > 1 ? plat::objectCast<EXCodingContext>(args[1].asObject()) : nullptr;
                // The reference keeps the loaded action alive while the conversion reads from it
                // through the bare pointer below.
                plat::Ref<plat::Object> loaded = initWithExtraDictionaryCodingContext(&self, stored, context);
                auto* old = plat::objectCast<KXAutoTypeAction>(loaded.get());
                // Whatever loads as something other than an auto-type action is handed back
                // unconverted.
                if (!old) return plat::Value(loaded);
                return plat::Value(
                    plat::Ref<plat::Object>(KXGhostWriterAction::ghostWriterActionFromAutoTypeAction(old)));
            });
    }
};

QUOR_DEFINE_CLASS(KXAutoTypeAction, "KXAutoTypeAction", &KXAutoTypeActionStoring::configure)

void KXAutoTypeAction::setTextToType(plat::AttributedString* text)
{
    // Leaving before the undo is registered keeps an unchanged text from adding an undo step that
    // does nothing.
    if (text == textToType_.get() || (text && textToType_ && text->isEqual(textToType_.get()))) return;
    plat::Ref<KXAutoTypeAction> keep(this);
    if (plat::UndoManager* manager = undoManager()) {
        // The undo calls this same setter, which registers the opposite change in turn, and that
        // gives the redo. The block holds both the action and the old text.
        manager->registerUndo(this, [keep, old = textToType_] { keep->setTextToType(old.get()); });
        manager->setActionName(KXLocalizedUndoActionName("Set Text To Type"));
    }
    KXAttributeNotificationCenter* center = KXAttributeNotificationCenter::defaultCenter();
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeWillChange, &KXAutoTypeTextToTypeAttribute::protocol(), this);
    textToType_ = text;
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeDidChange, &KXAutoTypeTextToTypeAttribute::protocol(), this);
}

std::string KXAutoTypeAction::plainTextToType() const { return textToType_ ? textToType_->string() : std::string(); }

void KXAutoTypeAction::startInContext(KXActionExecutionContext*)
{
    // A start that never finished would hold a synchronous queue for good.
    stop(nullptr);
}

std::vector<std::string> KXAutoTypeAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXTextViewProcessingAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { extraKeyForMultiRepresentations(kTextToTypeKey) });
    return keys;
}

// MARK: The brace language

int32_t KXAutoTypeAction::commandTypeForString(std::string_view word)
{
    // The match is exact: "slow" gives 4, but "Slow" or "slow " matches nothing here and ends up
    // as kGoTo, a target of that name.
    for (int32_t type = 0; type < int32_t(std::size(kWords)); ++type)
        if (word == kWords[type]) return type;
    return word == KXAutoTypeActionEraseCommand ? KXAutoTypeCommand::kErase : KXAutoTypeCommand::kGoTo;
}

// For example "Hi{fast}there{erase}" is cut into "Hi", "fast}there" and "erase}", which give the
// text "Hi", type 2, the text "there" and type 8. The empty part after the last brace adds
// nothing.
std::vector<KXAutoTypeCommand> KXAutoTypeAction::parseStringToCommands(std::string_view text)
{
    std::vector<KXAutoTypeCommand> commands;
    for (std::string_view piece : split(text, KXAutoTypeActionOpenBracket[0])) {
        const std::vector<std::string_view> parts = split(piece, KXAutoTypeActionCloseBracket[0]);
        // One part means the piece holds no closing brace, so an unclosed "{fast" yields the text
        // "fast" and not a speed.
        if (parts.size() == 1) {
            if (!parts[0].empty()) commands.push_back({ KXAutoTypeCommand::kText, std::string(parts[0]) });
        } else if (parts.size() == 2) {
            if (!parts[0].empty()) commands.push_back({ commandTypeForString(parts[0]), std::string(parts[0]) });
            if (!parts[1].empty()) commands.push_back({ KXAutoTypeCommand::kText, std::string(parts[1]) });
        }
    }
    return commands;
}

bool KXAutoTypeAction::validateStringToType(std::string_view text)
{
    // Braces are single UTF-16 units and single bytes alike: a walk over the bytes is a walk over
    // the units as far as they are concerned.
    uint64_t opened = 0, closed = 0;
    for (char c : text) {
        if (c == KXAutoTypeActionOpenBracket[0]) {
            // At most one brace may be open: "{a}{b}" passes, while "{a{b}}" fails at the second
            // opening brace with 1 opened and 0 closed.
            if (opened != closed) return false;
            ++opened;
        } else if (c == KXAutoTypeActionCloseBracket[0]) {
            if (opened != closed + 1) return false;
            ++closed;
        }
    }
    // Only an unclosed last brace can still make the counts differ here, as in "{a".
    return opened == closed;
}

// MARK: The conversion (a class operation of the ghost writer, kept beside the language it reads)

plat::Ref<KXGhostWriterAction> KXGhostWriterAction::ghostWriterActionFromAutoTypeAction(KXAutoTypeAction* old)
{
    // A null source gives a writer without commands, not a null result.
    auto writer = plat::make<KXGhostWriterAction>();
    if (!old) return writer;
    writer->setSynchronous(old->isSynchronous());
    writer->setEvents(old->events());
    Commands commands;
    // The target goes in ahead of the parsed commands so that it applies from the first text on.
    // Only the last listed UID is used; a listed but empty set gives a target command with a null
    // UID.
    if (old->hasTextViewUIDs()) {
        const auto& uids = old->textViewUIDs();
        commands.push_back(
            KXGhostWriterTargetCommand::initWithTargetObjectUID(uids.empty() ? nullptr : uids.back().get()));
    }
    // Only the characters are converted; the styles of the text are not carried over. Each command
    // owns a copy of its string, so it does not depend on the temporary text parsed here.
    for (const KXAutoTypeCommand& parsed : KXAutoTypeAction::parseStringToCommands(old->plainTextToType())) {
        if (parsed.commandType >= 0 && parsed.commandType < KXAutoTypeCommand::kGoTo) {
            // Ghost writer speeds count from 1, so types 0 to 6 become 1 to 7: "normal" is type 3
            // and gives speed 4.
            commands.push_back(KXGhostWriterSpeedCommand::initWithSpeed(parsed.commandType + 1));
        } else if (parsed.commandType == KXAutoTypeCommand::kGoTo) {
            // While a stored action is being made it belongs to no card: such targets name nothing.
            auto* object = plat::query<KXObjectAttributes>(old->textViewObjectWithTitle(parsed.command));
            commands.push_back(
                KXGhostWriterTargetCommand::initWithTargetObjectUID(object ? object->quorUID() : nullptr));
        } else if (parsed.commandType == KXAutoTypeCommand::kErase) {
            commands.push_back(KXGhostWriterStuffCommand::initWithStuffType(KXGhostWriterErase));
        } else {
            // Only kText is left here, since the parser produces no type outside 0 to 9.
            commands.push_back(KXGhostWriterTypeTextCommand::initWithStringToType(parsed.command));
        }
    }
    writer->setCommands(std::move(commands));
    return writer;
}
