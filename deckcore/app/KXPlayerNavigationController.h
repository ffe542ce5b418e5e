// The navigation controller of the player: the base controller's card changes, with the leave
// actions run before the change (stage 1), the card changed at stage 12 and the arrive actions
// and timers run after it, through its presentation sync.
//
// Double until the player issue (Player I): stages 0, 1, 2, 7, 11, 12 and 13 (14 when
// cancelled), no saving questions, no other stack's window, the card changed at once at
// stage 12 (no transition is shown). Main thread only.
#pragma once

#include "deckcore/app/KXNavigationController.h"

class KXNavigationOperation;
class KXPresentationSync;

class KXPlayerNavigationController : public KXNavigationController {
    QUOR_OBJECT(KXPlayerNavigationController, KXNavigationController)
public:
    static plat::Ref<KXPlayerNavigationController> initWithDocument(KXDocument* document);
    KXPlayerNavigationController();

    KXNavigationOperation* currentNavigationOperation() const override;
    KXPresentationSync* presentationSync() const override;
    // Starts the operation (a running one is cancelled first); false when it cannot start.
    bool startNavigationOperation(KXNavigationOperation* operation);
    void cancelNavigationOperation(KXNavigationOperation* operation);

protected:
    ~KXPlayerNavigationController() override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
