// The action kinds of the action tree that this system does not run yet, each under its own
// name and on its own base, so that stacks holding them load, keep every stored key as it was
// read (written back unchanged: nothing is lost from a file), are offered, copied, ordered and
// merged like any action, and run as nothing: a start posts the finish at once.
//
// A kind that comes to life replaces its placeholder here by a class of its own under the same
// name and base. Until then a placeholder answers its stored values as read
// (`storedValueKeptAsRead`).
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXMergeableActions.h"

// What every placeholder does on top of its base.
template <class Base> class KXActionPlaceholderOf : public Base {
public:
    // Runs as nothing: the finish comes inside the start.
    void startInContext(KXActionExecutionContext*) override { this->notifyDidFinish(); }

    // A stored value as it was read (null when the file had no such key). `key` without marker.
    plat::Value storedValueKeptAsRead(const std::string& key) const
    {
        const plat::Value* value = this->keptValues().find(key);
        return value ? *value : plat::Value();
    }
    // Replaces (or adds) a kept value; null removes it. The merges of flattening write here.
    void setStoredValueKeptAsRead(const plat::Value& value, const std::string& key)
    {
        if (value.isNull())
            this->keptValues().remove(key);
        else
            this->keptValues().set(key, KXStoredValueKeptAsRead(value));
    }

    // Keys other than the events are kept exactly as stored (nested stored objects of kinds
    // this build does not know included), under their names without storing marker.
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext*) const override
    {
        return { extraKeyForCollection("events") };
    }

protected:
    ~KXActionPlaceholderOf() override = default;
};

#define KX_ACTION_PLACEHOLDER(Name, Base)                                                                              \
    class Name : public KXActionPlaceholderOf<Base> {                                                                  \
        QUOR_OBJECT(Name, Base)                                                                                        \
    public:                                                                                                            \
        Name() = default;                                                                                              \
                                                                                                                       \
    protected:                                                                                                         \
        ~Name() override = default;                                                                                    \
    };

// A placeholder of a kind whose actions fold into one another when objects are flattened into
// one image object (KXCard). The fold is the kind's own, over its stored values; it is installed
// with KXSetActionMerge, and a kind without one keeps the receiver as it is.
#define KX_MERGEABLE_ACTION_PLACEHOLDER(Name, Base)                                                                    \
    class Name : public KXActionPlaceholderOf<Base>, public KXMergeableAction {                                        \
        QUOR_OBJECT(Name, Base)                                                                                        \
    public:                                                                                                            \
        Name() = default;                                                                                              \
        void mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(KXAction* other,                       \
            const std::vector<std::string>* replaced, const std::vector<std::string>& byPriority,                      \
            KXUID* imageObject) override                                                                               \
        {                                                                                                              \
            KXMergeActionUsingInstalledMerge(this, other, replaced, byPriority, imageObject);                          \
        }                                                                                                              \
                                                                                                                       \
    protected:                                                                                                         \
        ~Name() override = default;                                                                                    \
    };

// MARK: Under KXNBAAction

// An action of a class this build does not know (a later version's kind, or one whose stored
// form cannot be read): kept whole, written back under the class name it was stored with, so
// that saving a stack loses nothing of it. It runs as nothing, on the events it was stored with.
class KXUnknownAction : public KXActionPlaceholderOf<KXAction> {
    QUOR_OBJECT(KXUnknownAction, KXAction)
public:
    KXUnknownAction() = default;
    // Null for anything but a dictionary.
    static plat::Ref<KXUnknownAction> actionWithStoredDictionary(const plat::Value& stored);

    const std::string& storedClassName() const { return storedClassName_; }
    std::string extraClassNameForStoring() const override { return storedClassName_; }
    // Copies keep the stored class name (the generic copy would look the name up and fail).
    plat::Ref<plat::Object> copyObject() const override;
    // Written back as it was read, keys with their markers and the class name as stored (a
    // rewritten form could read as the known class it failed to be); only the events are this
    // action's own, in the form every action stores them.
    std::optional<plat::Value> extraDictionaryKeptAsRead(const EXCodingContext* context) const override;

protected:
    ~KXUnknownAction() override = default;

private:
    std::string storedClassName_;
    plat::Value stored_;
};

#undef KX_ACTION_PLACEHOLDER
#undef KX_MERGEABLE_ACTION_PLACEHOLDER
