// The star-field action: shows the "Stars" composition (KXGraphicComposition.h) full-window over
// the card, until a click (mode 0, the default) or for `starFieldDuration` seconds (mode 1, clicks
// then do nothing); any other mode shows one frame and ends. Path animations pause while the stars
// show, and a composition already showing is stopped first. The action finishes once, when the
// stars end (time over, click, stop, or another composition taking their place).
//
// Its settings are stored as read ("starFieldDurationMode", default 0; "starFieldDuration",
// seconds, default 5): editing them, their exchange forms and their undo come with the action
// library; until then every stored key is written back as it was read, as for the other kinds
// that library brings.
//
// Nothing to show (no player view, or no "Stars"), or a card transition playing: the action
// finishes at once, so that actions waiting on it go on. Main thread only.
#pragma once

#include "deckcore/actions/KXActionPlaceholders.h"

class KXStarFieldAction : public KXActionPlaceholderOf<KXNBAAction> {
    QUOR_OBJECT(KXStarFieldAction, KXNBAAction)
public:
    KXStarFieldAction() = default;

    // 0 unlimited (until a click), 1 limited; as stored, 0 when missing or unreadable.
    int32_t starFieldDurationMode() const;
    // Seconds; as stored, 5 when missing or unreadable.
    double starFieldDuration() const;

    void startInContext(KXActionExecutionContext* context) override;
    bool canBeStopped() const override { return true; }
    void stop(plat::Object* sender) override;
    bool isRunning() const { return context_ != nullptr; }

protected:
    ~KXStarFieldAction() override;

private:
    // The stars ended: the observation goes, path animations resume, the finish is posted once.
    void KXStarFieldAction_actionExecutionContextGraphicCompositionDidStop();

    plat::Ref<KXActionExecutionContext> context_;
};
