// The standalone player's application controller: it opens the stack its bundle carries (the
// first entry with the extension "stack" of "Contents/Stack", by name) when launched without a
// file, plays it, and quits when its last window closes. Documents never check their format
// versions here, new and open commands are refused, and stacks save in place.
#pragma once

#include "deckcore/app/KXApplicationController.h"

class KXStackTakeawayController : public KXApplicationController {
    QUOR_OBJECT(KXStackTakeawayController, KXApplicationController)
public:
    KXStackTakeawayController() = default;

    bool isStackTakeawayController() const override { return true; }
    bool ignoreVersioning() const override { return true; }
    bool allowNewDocument() const override { return false; }
    bool allowOpenDocument() const override { return false; }
    std::optional<std::string> productName() const override { return std::nullopt; }
    bool applicationShouldTerminateAfterLastWindowClosed() override { return true; }

protected:
    ~KXStackTakeawayController() override = default;
};
