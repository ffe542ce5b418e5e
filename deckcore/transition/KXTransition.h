// Double until the transitions issue: KXTransition, the one value that describes a visual
// transition (card changes, slide shows, showing and hiding objects): a name, a duration and a
// sound playback mode. The double knows which names are transitions and stores itself in the
// form every stored stack carries; it has no effects to draw, and its setters are plain (the
// real class makes them undoable and announces them, and finds the effect for the name).
//
// Names: "No Transition" (cards change at once) and the composition and QuickTime transition
// names older stacks were written with; `transitionWithName` answers null for any other name.
//
// Stored form: the class name written is "KXFastestTransition" for "No Transition",
// "KXQCViewTransition" for a composition name, "KXQTTransition" for a QuickTime name, else
// "KXTransition" (all three load as KXTransition). Keys: "name", "_duration" (0.001 for "No
// Transition", 0 for "Stars", else the duration), then "_compositionName" or "_transitionName"
// (the name) for the older readers. Loading also reads "_soundMode"; a dictionary stored as
// "KXFastestTransition" loads with duration 0 whatever it says. Keys the double does not know
// (a stored external effect among them) are kept as read and written back.
//
// KXTransitionEffectProvider: the two class operations of the effect provider that exports need
// (which names the web export cannot play, and the name it writes).
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXObject.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* KXNoTransitionName = "No Transition";

class KXTransition : public KXObject, public EXKeyValueCoding {
    QUOR_OBJECT(KXTransition, KXObject)
public:
    // "No Transition", duration 0.
    KXTransition();
    explicit KXTransition(std::string name);

    // A new transition of that name, or null when no transition has the name.
    static plat::Ref<KXTransition> transitionWithName(const std::string& name);
    // Whether a transition of that name can be made.
    static bool isTransitionName(const std::string& name);
    static const std::vector<std::string>& compositionTransitionNames();
    static const std::vector<std::string>& quickTimeTransitionNames();

    const std::string& name() const { return name_; }
    const std::string& transitionName() const { return name_; }
    // Plain sets (no undo, no announcement).
    void setName(const std::string& name) { name_ = name; }
    void setTransitionName(const std::string& name) { name_ = name; }
    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }
    int32_t soundPlaybackMode() const { return soundMode_; }
    void setSoundPlaybackMode(int32_t mode) { soundMode_ = mode; }
    bool shouldStopOnMouseClick() const { return stopsOnMouseClick_; }
    void setShouldStopOnMouseClick(bool flag) { stopsOnMouseClick_ = flag; }
    // Whether the stored form carried an effect of its own (kept as read).
    bool hasExternalEffect() const { return kept_.contains("effect"); }
    // "No Transition" without an effect of its own: the player changes cards at once.
    bool isFastestTransition() const { return name_ == KXNoTransitionName && !hasExternalEffect(); }

    // Same name, exactly the same duration, sound mode and mouse-click flag.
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

    std::string name_;
    double duration_ = 0;
    int32_t soundMode_ = 0;
    bool stopsOnMouseClick_ = false;
    // While a dictionary stored as the fastest transition loads: its duration stays 0.
    bool loadedAsFastest_ = false;
    plat::Dictionary kept_;
};

class KXTransitionEffectProvider {
public:
    // "Explode", "Implode Circle", "Ripple", "LiquidImage" and "Twirl".
    static const std::vector<std::string>& unsupportedTransitionEffectNames();
    static bool isUnsupportedTransitionEffectName(const std::string& name);
    // "Fade" for an unsupported name, else the name with its spaces made "_".
    static std::string exportTransitionNameForTransitionName(const std::string& name);
};
