// The application's document controller, as far as documents need it: the switch that turns the
// version checks off (on while "Open It Anyway" reopens a document, and always in the standalone
// player), whether this is the standalone player's controller, and the last document made
// current. A program installs one with plat::DocumentController::setSharedDocumentController.
#pragma once

#include "platform/ui/DocumentController.h"

class KXDocumentController : public plat::DocumentController {
    QUOR_OBJECT(KXDocumentController, plat::DocumentController)
public:
    KXDocumentController() = default;

    bool ignoreVersioning() const { return ignoreVersioning_; }
    void setIgnoreVersioning(bool flag) { ignoreVersioning_ = flag; }
    // YES only in the standalone player, which saves in place and opens any version.
    virtual bool isStackTakeawayController() const { return takeaway_; }
    void setStackTakeawayController(bool flag) { takeaway_ = flag; }

    // Called when a document becomes current; the controller does not retain it.
    void setLastDocument(plat::Document* document) { plat::DocumentController::setLastDocument(document); }

protected:
    ~KXDocumentController() override = default;

private:
    bool ignoreVersioning_ = false;
    bool takeaway_ = false;
};
