#include "deckcore/actions/KXActor.h"

#include "deckcore/actions/KXActionQueue.h"
#include "deckcore/actions/KXAutomaticTimer.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "platform/foundation/UndoManager.h"

#include <algorithm>

QUOR_DEFINE_PROTOCOL(KXActionsAttribute, "KXActionsAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXActorOwner, "KXActorOwner")
QUOR_DEFINE_PROTOCOL(KXActor, "KXActor")

QUOR_DEFINE_CLASS(KXActor, "KXActor", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXActor(); });
    c.adopt(EXKeyValueCoding::protocol());
    c.adopt(KXActor::protocol());
    c.adopt(KXActionOwner::protocol());
    c.key<KXActor>(
        "actions",
        [](const KXActor& a) {
            plat::Array actions;
            for (const auto& action : a.quorActions()) actions.emplace_back(action);
            return actions.empty() ? plat::Value() : plat::Value(std::move(actions));
        },
        [](KXActor& a, const plat::Value& value) {
            std::vector<plat::Ref<KXAction>> actions;
            if (value.isArray())
                for (const plat::Value& item : value.asArray())
                    if (auto* action = item.asObject<KXAction>()) actions.emplace_back(action);
            a.setActions(std::move(actions));
        });
})

KXNode* KXActor::ownerObject()
{
    auto* owner = dynamic_cast<KXActorOwner*>(owner_);
    return owner ? owner->quorObjectForActor(this) : nullptr;
}

void KXActor::setActions(std::vector<plat::Ref<KXAction>> actions)
{
    for (const auto& old : actions_)
        if (old->owner() == this) old->setOwner(nullptr);
    actions_ = std::move(actions);
    for (const auto& action : actions_) action->setOwner(this);
}

void KXActor::setQuorActions(std::vector<plat::Ref<KXAction>> actions)
{
    plat::Ref<KXActor> keep(this);
    KXNode* object = ownerObject();
    if (plat::UndoManager* undo = object ? object->undoManager() : nullptr) {
        undo->registerUndo(this, [this, old = actions_] { setQuorActions(old); });
        undo->setActionName(KXLocalizedUndoActionName("Set Actions"));
    }
    setActions(std::move(actions));
    if (auto* user = plat::objectCast<KXUserObject>(object)) user->actorDidChange(this);
}

plat::UndoManager* KXActor::undoManager()
{
    KXNode* object = ownerObject();
    return object ? object->undoManager() : nullptr;
}

std::vector<plat::Ref<KXAction>> KXActor::quorActionsOfType(const std::string& type) const
{
    std::vector<plat::Ref<KXAction>> found;
    for (const auto& action : actions_)
        if (action->isKindOfType(type)) found.push_back(action);
    return found;
}

plat::Object* KXActor::quorObjectForAction(KXAction*) { return ownerObject(); }

KXActor::KXActor() = default;

KXActor::~KXActor()
{
    for (const auto& action : actions_)
        if (action->owner() == this) action->setOwner(nullptr);
}

void KXActor::removeQuorActionForEvent(KXAction* action, KXActionEvent* event)
{
    auto at = std::find_if(actions_.begin(), actions_.end(), [&](const auto& held) { return held.get() == action; });
    if (at == actions_.end() || !action->runsWithActionEvent(event)) return;
    plat::Ref<KXActor> keep(this);
    plat::Ref<KXAction> removed(action);
    const size_t index = size_t(at - actions_.begin());
    action->removeActionEvent(event);
    const bool leaves = action->events().empty();
    if (leaves) {
        actions_.erase(at);
        if (action->owner() == this) action->setOwner(nullptr);
    }
    if (plat::UndoManager* undo = undoManager()) {
        undo->registerUndo(this, [this, removed, index, event = plat::Ref<KXActionEvent>(event), leaves] {
            if (leaves) {
                actions_.insert(actions_.begin() + std::ptrdiff_t(std::min(index, actions_.size())), removed);
                removed->setOwner(this);
            }
            removed->addActionEvent(event.get());
            if (auto* user = plat::objectCast<KXUserObject>(ownerObject())) user->actorDidChange(this);
        });
        undo->setActionName(KXLocalizedUndoActionName("Remove Action"));
    }
    if (auto* user = plat::objectCast<KXUserObject>(ownerObject())) user->actorDidChange(this);
}

std::vector<std::string> KXActor::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    // Room for the class name storing adds: every button's actor is stored, and a vector grown
    // for it was one allocation more each time.
    std::vector<std::string> keys;
    keys.reserve(stored_.size() + 2);
    for (const auto& entry : stored_) keys.push_back(entry.first);
    keys.push_back(extraKeyForCollection("actions"));
    return keys;
}

bool KXActor::setExtraValueForUndefinedKey(const plat::Value& value, const std::string& key)
{
    stored_.set(key, KXStoredValueKeptAsRead(value));
    return true;
}

std::optional<plat::Value> KXActor::extraValueForUndefinedKey(const std::string& key) const
{
    if (const plat::Value* value = stored_.find(key)) return *value;
    return std::nullopt;
}

std::vector<plat::Ref<KXAction>> KXActor::quorActionsForEvent(const KXActionEvent* event) const
{
    std::vector<plat::Ref<KXAction>> found;
    for (const plat::Ref<KXAction>& action : actions_)
        if (action->runsWithActionEvent(event)) found.push_back(action);
    return found;
}

plat::Ref<KXActionQueue> KXActor::actionQueueForEventCallingObject(KXActionEvent* event, plat::Object* callingObject)
{
    if (quorActionsForEvent(event).empty()) return nullptr;
    plat::Ref<KXActionQueue> queue
        = KXActionQueue::initWithActionEventAndActorCallingObject(event, this, callingObject);
    return queue && !queue->isEmpty() ? queue : nullptr;
}

KXAutomaticTimer* KXActor::automaticTimerForActionEvent(KXActionEvent* event)
{
    if (KXActionEventsEqual(event, KXActionEvent::defaultEvent())) {
        if (!automaticTimer_) {
            automaticTimer_ = plat::make<KXAutomaticTimer>();
            automaticTimer_->setActor(this);
        }
        return automaticTimer_.get();
    }
    if (KXActionEventsEqual(event, KXActionEvent::arrive())) {
        if (!arriveAutomaticTimer_) {
            arriveAutomaticTimer_ = KXAutomaticTimer::initActive(true);
            arriveAutomaticTimer_->setActor(this);
        }
        return arriveAutomaticTimer_.get();
    }
    return nullptr;
}
