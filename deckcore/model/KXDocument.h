// Stand-in for the document with the least that the model needs of it: it is the support of
// the nodes of its stack (an undo manager, no script controller, no delegate, a card-group
// controller when one is given, a change count), and a model object asks whether its support is one. The
// document layer replaces this class with the real document, under the same name.
#pragma once

#include "deckcore/node/KXNodeSupport.h"
#include "deckcore/util/objects/KXObject.h"
#include "platform/foundation/UndoManager.h"

class KXDocument : public KXObject, public KXNodeSupport {
    QUOR_OBJECT(KXDocument, KXObject)
public:
    KXDocument();

    plat::UndoManager* undoManager() override { return undo_.get(); }
    plat::Object* scriptController() override { return nullptr; }
    plat::Object* delegate() override { return nullptr; }
    plat::Object* cardGroupController() override { return cardGroupController_.get(); }
    bool isAttributesNotificationPostingDisabled() override { return false; }

    // Adopts KXNodeDataProvider and KXNodeDataOwner (retained).
    void setCardGroupController(plat::Object* controller) { cardGroupController_ = controller; }

    // Changes made since the document was opened or saved: the document counts as edited while
    // this is not zero. Undo and redo count through the undo manager once the document comes.
    int64_t changeCount() const { return changeCount_; }
    void updateChangeCountDone() { ++changeCount_; }
    void updateChangeCountCleared() { changeCount_ = 0; }

protected:
    ~KXDocument() override = default;

private:
    plat::Ref<plat::UndoManager> undo_;
    plat::Ref<plat::Object> cardGroupController_;
    int64_t changeCount_ = 0;
};
