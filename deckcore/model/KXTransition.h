// KXTransition: the one value that describes a visual transition (card changes, slide shows,
// showing and hiding objects): a name, the effect found for it, a duration in seconds and a sound
// setting. `transitionWithName` is the constructor every other part uses; the effect is the shared
// effect provider's object for the name (KXTransitionEffectProvider.h), unless an external effect
// (made from stored effect data) replaces it. The owner (a navigation action, slide-show
// settings, a history item, a show/hide unit) is the delegate that supplies the undo manager.
//
// Setters: `setName`, `setEffect` and `setShouldStopOnMouseClick` are plain. `setTransitionName`,
// `setDuration`, `setSound` and `setSoundPlaybackMode` are undoable ("Change Transition Effect",
// "Set Transition Duration", "Set Transition Sound", "Set Transition Sound Playback Mode") and
// announced (will/did change of their attribute, the transition as object); an equal value does
// nothing, durations counting as equal within 1e-5 of the larger (1 for 0). Observers register
// through the transition, which forwards to the default attribute centre.
//
// Names: "No Transition" (cards change at once), and the 15 composition and 36 QuickTime names
// older stacks were written with; these two sets decide only the stored class and compatibility
// key, while which effect a name gets is the provider's business.
//
// Stored form: the class name written is "KXFastestTransition" for "No Transition",
// "KXQCViewTransition" for a composition name, "KXQTTransition" for a QuickTime name, else
// "KXTransition" (all three load as KXTransition). Keys: "name", "_duration" (0.001 for "No
// Transition", 0 for "Stars", else the duration), then "_compositionName" or "_transitionName"
// (the name), then "effect" for an external effect only. Loading applies the names first, then
// "_duration" and "_soundMode", then "effect", whatever the stored order; a dictionary stored as
// "KXFastestTransition" loads with duration 0 whatever it says. Values of the wrong kind are
// skipped. Main thread only.
#pragma once

#include "deckcore/model/KXTransitionEffect.h"
#include "deckcore/model/KXTransitionEffectProvider.h"
#include "deckcore/node/KXAttributes.h"
#include "deckcore/node/KXForwardingAttributeObserving.h"
#include "deckcore/node/KXHTML5ExportSupport.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXObject.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* KXNoTransitionName = "No Transition";

class KXTransition;
namespace plat {
class UndoManager;
}

class KXTransitionNameAttribute : public virtual KXUndoableAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual const std::string& transitionName() const = 0;
};

class KXTransitionDisplayNameAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual std::string displayName() const = 0;
};

class KXTransitionSoundAttribute : public virtual KXUndoableAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::Object* sound() const = 0;
};

class KXTransitionDurationAttribute : public virtual KXUndoableAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual double duration() const = 0;
};

class KXTransitionSoundPlaybackModeAttribute : public virtual KXUndoableAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual int32_t soundPlaybackMode() const = 0;
};

class KXTransitionAttributes : public virtual KXAttributes,
                               public virtual KXTransitionNameAttribute,
                               public virtual KXTransitionDisplayNameAttribute,
                               public virtual KXTransitionSoundAttribute,
                               public virtual KXTransitionDurationAttribute,
                               public virtual KXTransitionSoundPlaybackModeAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual KXTransitionEffect* effect() const = 0;
    virtual void setEffect(KXTransitionEffect* effect) = 0;
    virtual void setTransitionName(const std::string& name) = 0;
    virtual void setSound(plat::Object* sound) = 0;
    virtual void setDuration(double seconds) = 0;
    virtual void setSoundPlaybackMode(int32_t mode) = 0;
    virtual bool shouldStopOnMouseClick() const = 0;
    virtual void setShouldStopOnMouseClick(bool flag) = 0;
    virtual bool isFastestTransition() const = 0;
};

// The owner of a transition: where its undoable changes are recorded.
class KXTransitionDelegate {
public:
    // Null: changes are made and announced but not undoable.
    virtual plat::UndoManager* undoManagerForTransition(KXTransition*) { return nullptr; }

protected:
    ~KXTransitionDelegate() = default;
};

class KXTransition : public KXObject,
                     public EXKeyValueCoding,
                     public KXTransitionAttributes,
                     public KXForwardingAttributeObserving,
                     public KXHTML5ExportSupport {
    QUOR_OBJECT(KXTransition, KXObject)
public:
    // "No Transition", duration 0.
    KXTransition();
    explicit KXTransition(std::string name);

    // A new transition of that name, or null when no transition has the name.
    static plat::Ref<KXTransition> transitionWithName(const std::string& name);
    // Whether a transition of that name can be made (the effect provider has the name).
    static bool isTransitionName(const std::string& name);
    static const std::vector<std::string>& compositionTransitionNames();
    static const std::vector<std::string>& quickTimeTransitionNames();

    // The transition of the name's opposite ("OppositeTransitions.plist", read each call) with the
    // same duration; the given transition itself when the name has no opposite; null when the
    // opposite cannot be made.
    static plat::Ref<KXTransition> oppositeTransitionForTransition(KXTransition* transition);

    const std::string& name() const { return name_; }
    const std::string& transitionName() const override { return name_; }
    // "TransitionNames" strings; the name itself when it has no entry.
    std::string displayName() const override;
    // Plain: the effect follows the name (null when the provider has none).
    void setName(const std::string& name);
    KXTransitionEffect* effect() const override { return effect_.get(); }
    // Plain; an equal effect is kept.
    void setEffect(KXTransitionEffect* effect) override;
    void setTransitionName(const std::string& name) override;
    double duration() const override { return duration_; }
    void setDuration(double seconds) override;
    plat::Object* sound() const override { return sound_.get(); }
    void setSound(plat::Object* sound) override;
    int32_t soundPlaybackMode() const override { return soundMode_; }
    void setSoundPlaybackMode(int32_t mode) override;
    // Kept for the owner and compared; not stored.
    bool shouldStopOnMouseClick() const override { return stopsOnMouseClick_; }
    void setShouldStopOnMouseClick(bool flag) override { stopsOnMouseClick_ = flag; }
    // Whether the effect is an external one (made from stored data, stored with the transition).
    bool hasExternalEffect() const;
    // "No Transition" without an external effect: the player changes cards at once.
    bool isFastestTransition() const override { return name_ == KXNoTransitionName && !hasExternalEffect(); }

    // Not retained.
    KXTransitionDelegate* delegate() const { return delegate_; }
    void setDelegate(KXTransitionDelegate* delegate) { delegate_ = delegate; }
    plat::UndoManager* undoManager();

    // MARK: Attribute observing (through the default centre)
    KXAttributeObserving* attributeObservingController() override { return this; }

    // MARK: Web export: the owning action writes the transition; these say what it lacks
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    bool hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType) override;
    plat::Value HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType) override;
    std::string HTML5UnsupportedFunctionalityDescription() override;
    // Not offered by a transition: raise the unrecognised-operation exception.
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    bool shouldBeExportedAsImage() override;

    // Same name, exactly the same duration, equal sounds (or none), the same sound mode and
    // mouse-click flag.
    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override;
    plat::Ref<plat::Object> copyObject() const override;
    std::string description() const override;

    // MARK: Storing
    std::string extraClassNameForStoring() const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    bool setExtraValueForUndefinedKey(const plat::Value& value, const std::string& key) override;
    std::optional<plat::Value> extraValueForUndefinedKey(const std::string& key) const override;
    // The stored "_duration": 0.001 for "No Transition", 0 for "Stars", else the duration.
    double storedDuration() const;

protected:
    ~KXTransition() override = default;

private:
    friend struct KXTransitionStoring;

    plat::Object* attributeObservedObject() override { return this; }
    // A stored effect: made from its dictionary and set when it is a transition effect; anything
    // else is skipped.
    void KXTransition_loadEffect(const plat::Value& stored, const EXCodingContext* context);

    std::string name_;
    plat::Ref<KXTransitionEffect> effect_;
    plat::Ref<plat::Object> sound_;
    KXTransitionDelegate* delegate_ = nullptr;
    double duration_ = 0;
    int32_t soundMode_ = 0;
    bool stopsOnMouseClick_ = false;
    // Stored keys of no meaning here (written by other versions), stored back as read.
    plat::Dictionary kept_;
};
