/*
 * Registers undo actions and, where their arguments hold purgeable objects, ages those objects out
 * of memory. A registration collects the purgeable arguments; with none it goes straight to the
 * undo manager, otherwise the call goes into a wrapper that the registered action owns and a
 * per-stack list links by raw pointer. Adding to a list drives the ageing: an older entry is
 * prepared, and beyond twenty the oldest is purged and unlinked. A wrapper unlinks itself when
 * destroyed, and a list that loses its last entry takes itself out of the shared table.
 */
#include "paintkit/core/BTCGImageObject.h"
#include "paintkit/core/NSUndoManager+BTExtensions.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <map>
#include <mutex>

using plat::Object;
using plat::Ref;

namespace {

class WrapperList;

// One action holding purgeable objects: its call and the objects, and its place in a list.
class ObjectWrapper : public Object {
    QUOR_OBJECT(ObjectWrapper, Object)
public:
    ObjectWrapper() = default;
    ObjectWrapper(std::vector<Ref<Object>> objects, plat::Invocation invocation)
        : objects_(std::move(objects))
        , invocation_(std::move(invocation))
    {
    }

    void willAddToStack(plat::UndoManager* undoManager, bool redo);
    void prepareToPurgeObjects()
    {
        for (const auto& object : objects_)
            if (auto* purgeable = plat::query<BTPurgableObject>(object.get())) purgeable->prepareToPurge();
    }
    void purgeObjects()
    {
        for (const auto& object : objects_)
            if (auto* purgeable = plat::query<BTPurgableObject>(object.get())) purgeable->purge();
    }
    void perform(Object* target)
    {
        // Runs a copy, so whatever invoking sets, such as the target, does not stay in the stored
        // call.
        plat::Invocation call = invocation_;
        call.invokeWithTarget(target);
    }

    // Links written by WrapperList; none of them owns. `list` is null before the entry is added
    // and after it leaves, which addObject and the destructor test.
    WrapperList* list = nullptr;
    ObjectWrapper* next = nullptr;
    ObjectWrapper* prev = nullptr;

protected:
    ~ObjectWrapper() override;

private:
    std::vector<Ref<Object>> objects_;
    plat::Invocation invocation_;
};

using Table = std::map<const plat::UndoManager*, Ref<WrapperList>>;

std::mutex& tablesMutex()
{
    // Allocated and never deleted, like the tables below, so a wrapper destroyed while the process
    // exits can still lock it and unlink itself.
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

Table& table(bool redo)
{
    static Table* undoTable = new Table;
    static Table* redoTable = new Table;
    return redo ? *redoTable : *undoTable;
}

// The entries of one stack of one undo manager, oldest first.
class WrapperList : public Object {
    QUOR_OBJECT(WrapperList, Object)
public:
    WrapperList() = default;
    WrapperList(const plat::UndoManager* undoManager, bool redo)
        : undoManager_(undoManager)
        , redo_(redo)
    {
    }

    // Finds or creates the list. The table's reference keeps it alive once the lock is released,
    // so the raw pointer stays good until the list's last entry is removed.
    static WrapperList* listFor(plat::UndoManager* undoManager, bool redo)
    {
        std::lock_guard lock(tablesMutex());
        Ref<WrapperList>& slot = table(redo)[undoManager];
        if (!slot) slot = plat::make<WrapperList>(undoManager, redo);
        return slot.get();
    }

    void addObject(ObjectWrapper* w)
    {
        if (!w || w->list) return;
        w->list = this;
        w->prev = last_;
        w->next = nullptr;
        if (last_)
            last_->next = w;
        else
            head_ = w;
        last_ = w;
        ++count_;
        // The cursor moves on by one entry per add. While entries are only appended, the 11th add
        // prepares entry 1, the 12th entry 2 and the 21st entry 11.
        if (toPrepare_)
            toPrepare_ = toPrepare_->next;
        else if (count_ > 10)
            toPrepare_ = head_;
        if (toPrepare_) toPrepare_->prepareToPurgeObjects();
        // With appends only, the 21st add purges entry 1, prepared ten adds earlier, and brings
        // the count back to 20.
        if (count_ > 20) {
            ObjectWrapper* oldest = head_;
            oldest->purgeObjects();
            removeObject(oldest); // may release the list itself when it was the last entry
        }
    }

    void removeObject(ObjectWrapper* w)
    {
        if (!w || w->list != this) return;
        if (w->prev)
            w->prev->next = w->next;
        else
            head_ = w->next;
        if (w->next)
            w->next->prev = w->prev;
        else
            last_ = w->prev;
        // Steps back to the older neighbour, so the next add moves on to the entry after the
        // removed one. This has to precede the clearing of the links. If the head was the cursor
        // it becomes null, and the next add that leaves more than ten entries starts again from
        // the head.
        if (toPrepare_ == w) toPrepare_ = w->prev;
        w->next = w->prev = nullptr;
        w->list = nullptr;
        if (--count_ < 1) {
            Ref<WrapperList> keep(this); // outlives its removal from the table
            // Declared after `keep`, so the mutex is released before the list can be destroyed.
            // The key passed to erase is a member of this list, which `keep` holds valid.
            std::lock_guard lock(tablesMutex());
            table(redo_).erase(undoManager_);
        }
    }

    int64_t count() const { return count_; }

private:
    // A table key, neither owned nor dereferenced by the list.
    const plat::UndoManager* undoManager_ = nullptr;
    bool redo_ = false;
    ObjectWrapper* head_ = nullptr;
    ObjectWrapper* last_ = nullptr;
    ObjectWrapper* toPrepare_ = nullptr;
    int64_t count_ = 0;
};

void ObjectWrapper::willAddToStack(plat::UndoManager* undoManager, bool redo)
{
    WrapperList::listFor(undoManager, redo)->addObject(this);
}

ObjectWrapper::~ObjectWrapper()
{
    // An entry that was purged has already left its list, so nothing is unlinked for it here.
    if (list) list->removeObject(this);
}

// How deeply recorded calls inside arguments are searched; deeper ones hold nothing we track.
constexpr int kDeepestRecordedCall = 32;

// The purgeable objects among a call's arguments, and among those of the recorded calls passed
// as arguments. A call may (through its arguments) hold itself: each is searched once.
void collectPurgeableArguments(const std::vector<plat::Value>& arguments, std::vector<Ref<Object>>& found,
    std::vector<const BTRecordedCall*>& searched, int depth)
{
    for (const plat::Value& argument : arguments) {
        Object* object = argument.asObject<Object>();
        if (!object) continue;
        if (plat::query<BTPurgableObject>(object)) {
            found.emplace_back(object);
        } else if (auto* call = plat::objectCast<BTRecordedCall>(object)) {
            // The action's own arguments are depth 0, so calls met at depths 0 to 31 are opened
            // and one met at depth 32 is passed over.
            if (depth >= kDeepestRecordedCall || std::find(searched.begin(), searched.end(), call) != searched.end())
                continue;
            searched.push_back(call);
            collectPurgeableArguments(call->invocation().arguments(), found, searched, depth + 1);
        }
    }
}

std::vector<Ref<Object>> purgeableArguments(const std::vector<plat::Value>& arguments)
{
    std::vector<Ref<Object>> found;
    std::vector<const BTRecordedCall*> searched;
    collectPurgeableArguments(arguments, found, searched, 0);
    return found;
}

void registerWrapped(plat::UndoManager* undo, Object* target, plat::Invocation invocation)
{
    std::vector<Ref<Object>> objects = purgeableArguments(invocation.arguments());
    if (objects.empty()) {
        undo->registerUndoWithInvocation(target, invocation);
        return;
    }
    // The stored call goes without its target, which the action below holds weakly, so the wrapper
    // does not itself keep the target alive through the undo stack.
    invocation.setTarget(nullptr);
    auto wrapper = plat::make<ObjectWrapper>(std::move(objects), std::move(invocation));
    // What is registered during an undo lands on the redo stack, so isUndoing picks the table.
    wrapper->willAddToStack(undo, undo->isUndoing());
    plat::WeakRef<Object> weakTarget(target);
    // The action holds the wrapper; when the manager performs or drops it, the wrapper leaves
    // its list.
    undo->registerUndo(target, [wrapper, weakTarget] {
        // If the target is gone by then, the action does nothing.
        if (Ref<Object> t = weakTarget.lock()) wrapper->perform(t.get());
    });
}

// Records one message, then forwards it to the registration.
class UndoManagerCoreProxy : public Object {
    QUOR_OBJECT(UndoManagerCoreProxy, Object)
public:
    UndoManagerCoreProxy() = default;
    UndoManagerCoreProxy(plat::UndoManager* undo, Object* target)
        : undo_(undo)
        , target_(target)
    {
    }
    void forwardInvocation(plat::Invocation& invocation) override
    {
        if (!target_) return; // one message only
        // Moving empties `target_`, which is what makes a second message return above, while the
        // local reference holds the target through the registration.
        Ref<Object> target = std::move(target_);
        registerWrapped(undo_.get(), target.get(), invocation);
    }

private:
    Ref<plat::UndoManager> undo_;
    Ref<Object> target_;
};

} // namespace

QUOR_DEFINE_CLASS(BTRecordedCall, "BTRecordedCall")
QUOR_DEFINE_CLASS(ObjectWrapper, "BTObjectWrapperForUndoManager")
QUOR_DEFINE_CLASS(WrapperList, "BTObjectWrapperForUndoManagerList")
QUOR_DEFINE_CLASS(UndoManagerCoreProxy, "BTUndoManagerCoreProxy")

Object* BT_prepareWithInvocationTarget(plat::UndoManager* undoManager, Object* target)
{
    if (!undoManager || !target) return nullptr;
    return plat::autoreleased(plat::make<UndoManagerCoreProxy>(undoManager, target));
}

void BT_registerUndoWithTargetSelectorObject(
    plat::UndoManager* undoManager, Object* target, plat::Sel selector, const plat::Value& object)
{
    if (!undoManager) return;
    Object* o = object.asObject<Object>();
    // A selector the target does not respond to is left to the manager's own registration, as is
    // an object that is not purgeable.
    if (o && plat::query<BTPurgableObject>(o) && target && target->isa().respondsTo(selector)) {
        registerWrapped(undoManager, target, plat::Invocation(nullptr, selector, { object }));
        return;
    }
    undoManager->registerUndoWithTargetSelectorObject(target, selector, object);
}

void BTRecordedCall::invoke() const
{
    plat::Invocation call = invocation_;
    call.invoke();
}

size_t BTPurgeableUndoEntryCount(plat::UndoManager* undoManager, bool redoStack)
{
    std::lock_guard lock(tablesMutex());
    // Looks up without listFor, because asking for a count must not leave an empty list in the
    // table: only removing an entry erases one.
    auto it = table(redoStack).find(undoManager);
    return it == table(redoStack).end() ? 0 : size_t(it->second->count());
}
