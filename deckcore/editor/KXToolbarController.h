// The base of the core's window toolbar controllers: a subclass names its toolbar description
// (the player's controller answers "PlayerWindow"); without a name the window's frame autosave
// name is used.
//
// Main thread only.
#pragma once

#include "deckcore/util/interface/EXToolbarController.h"

class KXToolbarController : public EXToolbarController {
    QUOR_OBJECT(KXToolbarController, EXToolbarController)
public:
    KXToolbarController() = default;

    // The name of the toolbar description; empty here.
    virtual std::string toolbarFilename() const { return {}; }

protected:
    ~KXToolbarController() override = default;
    std::string initialToolbarIdentifier() const override { return toolbarFilename(); }
};
