// Stand-ins for the action kinds that flattening merges (KXCard's flattening of several objects
// into one image object), with the least it needs of them: their classes under the names the
// action library will use, which of them are exclusive, and a merge operation. The stand-in
// merge keeps the merged actions in order (memory only); each kind's real merge, which folds the
// other action's targets or entries into the receiver, comes with the action library, which
// replaces these classes under the same names.
#pragma once

#include "deckcore/actions/KXAction.h"

// What every mergeable kind answers: folding `other` (of the same kind) into the receiver.
// `replaced` is null where the kind's merge takes no replaced UIDs; `imageObject` null where it
// takes no image object.
class KXMergeableAction {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXMergeableAction() = default;
    virtual void mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(KXAction* other,
        const std::vector<std::string>* replaced, const std::vector<std::string>& byPriority, KXUID* imageObject)
        = 0;
    // The actions merged into this one so far (the stand-in's record).
    virtual const std::vector<plat::Ref<KXAction>>& mergedActions() const = 0;
};

#define KX_MERGEABLE_ACTION_STAND_IN(Name, Base)                                                                       \
    class Name : public Base, public KXMergeableAction {                                                               \
        QUOR_OBJECT(Name, Base)                                                                                        \
    public:                                                                                                            \
        Name() = default;                                                                                              \
        void mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(                                       \
            KXAction* other, const std::vector<std::string>*, const std::vector<std::string>&, KXUID*) override        \
        {                                                                                                              \
            if (other) merged_.emplace_back(other);                                                                    \
        }                                                                                                              \
        const std::vector<plat::Ref<KXAction>>& mergedActions() const override { return merged_; }                     \
                                                                                                                       \
    protected:                                                                                                         \
        ~Name() override = default;                                                                                    \
                                                                                                                       \
    private:                                                                                                           \
        std::vector<plat::Ref<KXAction>> merged_;                                                                      \
    };

// Mergeable, not exclusive (KXPlaySoundAction and KXPlayMovieAction, which hold entries, have
// headers of their own).
KX_MERGEABLE_ACTION_STAND_IN(KXShowHideObjectAction, KXAction)
// Mergeable and exclusive.
KX_MERGEABLE_ACTION_STAND_IN(KXArduinoWatcherAction, KXNBAAction)
KX_MERGEABLE_ACTION_STAND_IN(KXKeyMapperAction, KXNBAAction)
KX_MERGEABLE_ACTION_STAND_IN(KXSpeechRecognitionAction, KXNBAAction)
KX_MERGEABLE_ACTION_STAND_IN(KXButtonListerAction, KXNBAAction)
KX_MERGEABLE_ACTION_STAND_IN(KXButtonStepperAction, KXNBAAction)
KX_MERGEABLE_ACTION_STAND_IN(KXGhostWriterAction, KXNBAAction)
KX_MERGEABLE_ACTION_STAND_IN(KXSequencerAction, KXNBAAction)

#undef KX_MERGEABLE_ACTION_STAND_IN
