// What the "go to card" sheet tells the one that asked for a card: the index of the card chosen
// (from 0). The document adopts it; the sheet itself belongs to the application
// (KXGoToCardSheetController.h).
#pragma once

#include <cstddef>

namespace plat {
class Object;
}
class KXGoToSpecificCardController;

class KXGoToSpecificCardControllerDelegate {
public:
    virtual ~KXGoToSpecificCardControllerDelegate() = default;
    virtual void goToSpecificCardControllerGoToCardAtIndexContext(
        KXGoToSpecificCardController* controller, size_t index, plat::Object* context)
        = 0;
};
