// Stand-in for the document with the least that the model needs of it: it is the support of
// the nodes of its stack (an undo manager, no script controller, no delegate, a card-group
// controller when one is given, a change count), and a model object asks whether its support is one. The
// document layer replaces this class with the real document, under the same name.
#pragma once

#include "deckcore/node/KXNodeSupport.h"
#include "deckcore/util/objects/KXObject.h"
#include "platform/foundation/UndoManager.h"

#include <functional>

class KXNewMedia;
class KXNode;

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
    // Not read from a file (nor saved to one) and not changed since: pasted cards then set the
    // stack's card size.
    bool isNewAndNotChanged() const { return !hasFile_ && changeCount_ == 0; }
    void setHasFile(bool flag) { hasFile_ = flag; }

    // A new object showing the media (an image object for a picture), or null. The stand-in asks
    // the maker the object kinds register (`setUserObjectWithMediaMaker`); none is registered
    // until the image kinds come, so it answers null.
    plat::Ref<KXNode> userObjectWithMedia(KXNewMedia* media);
    using UserObjectWithMediaMaker = std::function<plat::Ref<KXNode>(KXDocument*, KXNewMedia*)>;
    static void setUserObjectWithMediaMaker(UserObjectWithMediaMaker maker);

protected:
    ~KXDocument() override = default;

private:
    plat::Ref<plat::UndoManager> undo_;
    plat::Ref<plat::Object> cardGroupController_;
    int64_t changeCount_ = 0;
    bool hasFile_ = false;
};
