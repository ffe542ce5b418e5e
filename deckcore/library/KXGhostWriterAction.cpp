/*
 * Holds the ghost writer's command list and ties a run to its context and to the shared performer.
 * A start sets the context, then queues the writer with the performer, which calls back for text,
 * editing commands and target objects. The end of the list comes back through
 * didFinishInActionPerfromer into stop, the one place that leaves both the performer and the
 * context. Outside a run, the list is edited, stored, compared, merged and exported, and isValid
 * collects observers on the target objects, which last until the list changes or the writer goes
 * away.
 */
#include "deckcore/library/KXGhostWriterAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/library/KXGhostWriterActionPerformer.h"
#include "deckcore/library/KXGhostWriterCommand.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/model/KXSystemTextViewAttributes.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Format.h"

#include <algorithm>

QUOR_DEFINE_PROTOCOL(KXGhostWriterCommandsAttribute, "KXGhostWriterCommandsAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXGhostWriterActionAttributes, "KXGhostWriterActionAttributes", &KXGhostWriterCommandsAttribute::protocol())

namespace {

constexpr const char* kCommandsKey = "commands";

// Order and length count: the four-iterator form of std::equal is false for lists of different
// sizes. Identical references pass without a call to isEqual. The entries of the first list must
// not be null, which setCommands and the loading code ensure.
bool sameCommands(const KXGhostWriterAction::Commands& a, const KXGhostWriterAction::Commands& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
        [](const plat::Ref<KXGhostWriterCommand>& x, const plat::Ref<KXGhostWriterCommand>& y) {
            return x == y || x->isEqual(y.get());
        });
}

} // namespace

struct KXGhostWriterActionStoring {
    // Runs as the class is set up: it declares the protocols and how the command list is read and
    // written. Loading fills commands_ directly, without undo or change notices, unlike
    // setCommands.
    static void configure(plat::Class& c)
    {
        using A = KXGhostWriterAction;
        c.adopt(KXGhostWriterActionAttributes::protocol());
        c.adopt(KXActionValidation::protocol());
        c.adopt(KXMergeableAction::protocol());
        c.key<A>(
            kCommandsKey,
            [](const A& a) {
                plat::Array commands;
                for (const auto& command : a.commands_) commands.emplace_back(command);
                return plat::Value(std::move(commands));
            },
            [](A& a, const plat::Value& value) {
                // The observers belong to the targets of the old list, so they go with it, even
                // when the stored value turns out to be no list.
                a.dropObservations();
                a.commands_.clear();
                if (!value.isArray()) {
                    if (!value.isNull()) plat::log("A ghost writer's stored commands are no list: it has none.");
                    return;
                }
                // A foreign item costs only itself: the commands around it are kept in their
                // order.
                for (const plat::Value& item : value.asArray()) {
                    if (auto* command = item.asObject<KXGhostWriterCommand>())
                        a.commands_.emplace_back(command);
                    else
                        plat::logFormat(
                            "A ghost writer's stored command %@ is no command: left out.", { item.kindName() });
                }
            });
    }
};

QUOR_DEFINE_CLASS(KXGhostWriterAction, "KXGhostWriterAction", &KXGhostWriterActionStoring::configure)

KXGhostWriterAction::~KXGhostWriterAction() { dropObservations(); }

void KXGhostWriterAction::setCommands(Commands commands)
{
    // Nulls go first, since the comparison below and the loops over commands_ call through each
    // entry.
    std::erase_if(commands, [](const plat::Ref<KXGhostWriterCommand>& command) { return !command; });
    // An equal list stops here, before an undo step is registered or a notice is sent.
    if (sameCommands(commands, commands_)) return;
    plat::Ref<KXGhostWriterAction> keep(this);
    if (plat::UndoManager* manager = undoManager()) {
        // The undo block owns the writer and a copy of the old list. Undoing goes through
        // setCommands again, which registers the way back as the redo.
        manager->registerUndo(this, [keep, old = commands_] { keep->setCommands(old); });
        manager->setActionName(KXLocalizedUndoActionName("Set Text To Type"));
    }
    // The notices nest: validation status will change, commands will change, the swap, commands
    // did change, status did change. Validity depends on the list, so both did-change notices must
    // come after the new list is in place.
    KXAttributeNotificationCenter* center = KXAttributeNotificationCenter::defaultCenter();
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeWillChange, &KXActionValidationStatusAttribute::protocol(), this);
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeWillChange, &KXGhostWriterCommandsAttribute::protocol(), this);
    dropObservations();
    commands_ = std::move(commands);
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeDidChange, &KXGhostWriterCommandsAttribute::protocol(), this);
    center->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeDidChange, &KXActionValidationStatusAttribute::protocol(), this);
}

// MARK: Running

bool KXGhostWriterAction::canRunInContext(KXActionExecutionContext*) { return stack() != nullptr; }

// Moves the writer from one context's list of running writers to another's; null only takes it
// out. Setting the same context again does nothing, so a writer is not listed twice by a repeated
// start.
void KXGhostWriterAction::setContext(KXActionExecutionContext* context)
{
    if (context == context_.get()) return;
    plat::Ref<KXGhostWriterAction> keep(this);
    // The reference is taken out of the field first, which keeps the old context alive through the
    // call.
    if (plat::Ref<KXActionExecutionContext> old = std::move(context_)) old->removeGhostWriterAction(this);
    context_ = context;
    if (context) context->addGhostWriterAction(this);
}

void KXGhostWriterAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXGhostWriterAction> keep(this);
    // A flag left from an earlier run would make canBeStopped say yes during a slideshow from the
    // very start.
    finishedInPerformer_ = false;
    // The context must be set before the performer gets the writer, because typing reaches the
    // text views through it.
    setContext(context);
    if (commands_.empty()) {
        stop(nullptr);
        return;
    }
    KXGhostWriterActionPerformer::sharedGhostWriterActionPerformer()->performAction(this);
}

void KXGhostWriterAction::didFinishInActionPerfromer()
{
    // Set before stop, so that canBeStopped already answers yes during a slideshow when the
    // performer itself ends the run.
    finishedInPerformer_ = true;
    stop(nullptr);
}

void KXGhostWriterAction::stop(plat::Object* sender)
{
    plat::Ref<KXGhostWriterAction> keep(this);
    KXNBAAction::stop(sender);
    // This may start the next queued writer before it returns. A writer that was never queued,
    // such as one without commands, is simply not found there.
    KXGhostWriterActionPerformer::sharedGhostWriterActionPerformer()->actionDidStop(this);
    setContext(nullptr);
}

bool KXGhostWriterAction::canBeStopped() const
{
    // A writer without a context can be stopped whatever the flag says.
    return !(context_ && context_->isSlideshow() && !finishedInPerformer_);
}

void KXGhostWriterAction::insertTextToNode(const std::optional<std::string>& text, plat::Object* node)
{
    // After a stop the context is gone, and late calls from a command do nothing.
    if (context_) context_->insertTextToNode(text, node);
}

void KXGhostWriterAction::doCommandBySelectorForNode(const plat::Sel& selector, plat::Object* node)
{
    if (context_) context_->doCommandBySelectorForNode(selector, node);
}

KXNode* KXGhostWriterAction::textObjectWithUID(const KXUID* uid)
{
    auto* access = plat::query<KXUserObjectUIDBasedAccess>(stack());
    return access && uid ? access->childInTreeWithUID(uid) : nullptr;
}

bool KXGhostWriterAction::canUseObject(plat::Object* object)
{
    auto* view = plat::query<KXSystemTextViewAttributes>(object);
    return view && view->isEditable();
}

// MARK: Validity

bool KXGhostWriterAction::isValid() const
{
    // The lookups used here are not const, though the question is.
    auto* self = const_cast<KXGhostWriterAction*>(this);
    if (KXStackDocument* owner = self->document(); owner && owner->isInPlayerMode()) return true;
    if (commands_.empty()) return false;
    for (const auto& command : commands_) {
        auto* target = dynamic_cast<const KXGhostWriterTargetCommandInterface*>(command.get());
        if (!target) continue;
        KXNode* object = self->textObjectWithUID(target->targetObjectUID());
        // Observed before the test, so that an object that is not editable now is already watched
        // when it becomes so. The loop ends at the first bad target; later ones are first observed
        // when validity is asked again and gets that far.
        if (object) observeObject(object);
        auto* editable = plat::query<KXSystemEditableAttribute>(object);
        if (!editable || !editable->isEditable()) return false;
    }
    return true;
}

// Keeps one observer per object, however often isValid runs. The entry holds its object weakly, so
// watching does not keep a deleted text view alive.
void KXGhostWriterAction::observeObject(KXNode* object) const
{
    for (const auto& entry : observed_)
        if (entry.first.lock().get() == object) return;
    // The writer owns the observer, so the callback refers back weakly; a strong reference would
    // make a cycle.
    plat::WeakRef<KXGhostWriterAction> weakSelf(this);
    auto observer = KXAttributeCallbackObserver::observe(
        KXAttributeNotificationCenter::defaultCenter(),
        [weakSelf](KXAttributeNotification*) {
            if (plat::Ref<KXGhostWriterAction> self = weakSelf.lock()) self->updateActionValidationStatus();
        },
        KXAttributeDidChange, &KXSystemEditableAttribute::protocol(), object, -0.25f);
    observed_.emplace_back(plat::WeakRef<KXNode>(object), std::move(observer));
}

void KXGhostWriterAction::dropObservations() const
{
    // Each observer is told to end before its reference is released, in case something else still
    // holds it.
    for (const auto& entry : observed_) entry.second->invalidate();
    observed_.clear();
}

// MARK: Equality, storing, web export

bool KXGhostWriterAction::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    auto* writer = plat::objectCast<KXGhostWriterAction>(const_cast<plat::Object*>(other));
    return writer && sameCommands(writer->commands_, commands_);
}

std::vector<std::string> KXGhostWriterAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { extraKeyForCollection(kCommandsKey) });
    return keys;
}

// Two commands with the forms a and b give |a|b|; if the second has no form the result is |a||, so
// the places still match the list. An empty list gives a single bar.
std::string KXGhostWriterAction::commandsTextForm() const
{
    std::string text = "|";
    for (const auto& command : commands_) {
        // A command without a text form (an unknown editing key) leaves its place empty.
        text += command->stringRepresentation().value_or(std::string());
        text += "|";
    }
    return text;
}

plat::Value KXGhostWriterAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    auto* owner = plat::query<KXObjectAttributes>(quorObject());
    KXUID* uid = owner ? owner->quorUID() : nullptr;
    // An invalid writer, or one whose owner has no UID, exports a null value and not a partial
    // dictionary.
    if (!isValid() || !uid) return {};
    plat::Value dictionary = KXNBAAction::HTML5DictionaryRepresentationInContext(context);
    if (!dictionary.isDictionary()) return dictionary;
    dictionary.mutableDictionary().set("object", uid->stringValue());
    dictionary.mutableDictionary().set("data", commandsTextForm());
    return dictionary;
}

// MARK: Flattening

void KXGhostWriterAction::mergeInGhostWriterActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    KXGhostWriterAction* other)
{
    if (!other || other->commands_.empty()) return;
    // A copy of the other's list first: the other may be the receiver.
    Commands merged = commands_;
    const Commands theirs = other->commands_;
    merged.insert(merged.end(), theirs.begin(), theirs.end());
    // One call for the whole joined list makes the merge a single undo step. Merging a writer
    // holding a, b into itself gives a, b, a, b; the command objects are shared, not cloned.
    setCommands(std::move(merged));
}

void KXGhostWriterAction::mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    KXAction* other, const std::vector<std::string>*, const std::vector<std::string>&, KXUID*)
{
    // An action of another class becomes null in the cast, and the merge then leaves the list as
    // it is.
    mergeInGhostWriterActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        plat::objectCast<KXGhostWriterAction>(other));
}
