// The star-field action: shows the "Stars" composition (KXGraphicComposition.h) full-window over
// the card, until a click (mode 0, the default) or for `starFieldDuration` seconds (mode 1, clicks
// then do nothing); any other mode shows one frame and ends. Path animations pause while the stars
// show, and a composition already showing is stopped first. The action finishes once, when the
// stars end (time over, click, stop, or another composition taking their place).
//
// Stored keys "starFieldDurationMode" (default 0) and "starFieldDuration" (seconds, default 5);
// a stored value that is no number loads as the default, with a line saying so. The setters are
// undoable ("Set Star Field Mode", "Set Star Field Duration") and announced. Exchange element
// "actStarField": "starFieldDurationMode" "Limited" (mode 1) or "Unlimited" (any other), and in
// the limited mode "starFieldDuration" ("%.2f"). Web form: "starFieldDurationMode"
// "KXLimitedDurationMode" (any mode but 0) or "KXUnlimitedDurationMode", "starFieldDuration"
// ("%.1f"), for every document type.
//
// Nothing to show (no player view, or no "Stars"), or a card transition playing: the action
// finishes at once, so that actions waiting on it go on. Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"

#include <cstdint>
#include <string>

class KXStarFieldDurationAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXStarFieldDurationModeAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXStarFieldActionAttributes : public virtual KXStarFieldDurationAttribute,
                                    public virtual KXStarFieldDurationModeAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXStarFieldAction : public KXNBAAction, public KXStarFieldActionAttributes {
    QUOR_OBJECT(KXStarFieldAction, KXNBAAction)
public:
    enum DurationMode : int32_t { UnlimitedDuration = 0, LimitedDuration = 1 };
    static constexpr double kDefaultDuration = 5;

    KXStarFieldAction() = default;

    int32_t starFieldDurationMode() const { return mode_; }
    // Undoable ("Set Star Field Mode"), announced; nothing when equal.
    void setStarFieldDurationMode(int32_t mode);
    double starFieldDuration() const { return duration_; }
    // Undoable ("Set Star Field Duration"), announced; nothing when exactly equal.
    void setStarFieldDuration(double seconds);

    // "Limited" for mode 1, "Unlimited" for any other; and back: exactly "Limited" is 1, else 0.
    static std::string stringForXMLStoringFromStarFieldDurationType(int32_t mode);
    static int32_t starFieldDurationModeFromStringForXMLStoring(const std::string& text);

    void startInContext(KXActionExecutionContext* context) override;
    bool canBeStopped() const override { return true; }
    void stop(plat::Object* sender) override;
    bool isRunning() const { return context_ != nullptr; }

    bool supportedInIPad() const override { return true; }
    bool canBeStoredAsXMLElement() const override { return true; }
    const char* XMLElementName() const override { return "actStarField"; }
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXStarFieldAction() override;

private:
    friend struct KXStarFieldActionStoring;
    // The stars ended: the observation goes, path animations resume, the finish is posted once.
    void KXStarFieldAction_actionExecutionContextGraphicCompositionDidStop();

    int32_t mode_ = UnlimitedDuration;
    double duration_ = kDefaultDuration;
    plat::Ref<KXActionExecutionContext> context_;
};
