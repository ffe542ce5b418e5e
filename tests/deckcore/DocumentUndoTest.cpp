// The document's undo manager (group names, announcements) and the mirroring of an in-place
// edit's steps into it.
#include "deckcore/model/KXRunTimeEditorUndoManager.h"
#include "deckcore/util/undo/KXUndoManager.h"
#include "deckcore/util/undo/NSUndoManager+MultipleActionsName.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Class.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using plat::Ref;

namespace {

// A target whose one operation by name counts its calls and, given a manager, registers itself
// again there (its own inverse).
class Counter : public plat::Object {
    QUOR_OBJECT(Counter, plat::Object)
public:
    // The object argument is ignored; it is there because the selector forms pass one, here an
    // empty plat::Value.
    void bump(plat::Object*)
    {
        ++count;
        // When this runs during an undo, the registration becomes the redo step, and during a redo
        // it becomes the undo step again. With no manager set the call is only counted, and
        // nothing is left to redo.
        if (manager) manager->registerUndoWithTargetSelectorObject(this, plat::Sel("bump:"), plat::Value());
    }
    int count = 0;
    // Not owned. A test sets it to the manager whose undo will call bump, so that the inverse
    // lands on the stack that is being worked.
    plat::UndoManager* manager = nullptr;
};

// What the manager announced: the name, whether a user info came, and the target it named.
struct Heard {
    std::string name;
    bool hasUserInfo;
    // Compared by address only, so a Heard entry does not keep its target alive.
    const plat::Object* target;
    // Compares all three members, which lets a test check a whole announcement sequence, order
    // included, with one EXPECT_EQ on vectors.
    bool operator==(const Heard&) const = default;
};

class Listener {
public:
    // Observes four notification names, each filtered to the given manager as sender, so another
    // manager's announcements are not recorded. The closure captures this object and the raw
    // manager pointer, so the manager has to live as long as the listener can be called.
    explicit Listener(plat::UndoManager* manager)
    {
        for (const char* name :
            { KXUndoManagerWillRegisterUndoActionNotification, KXUndoManagerDidRegisterUndoActionNotification,
                KXUndoManagerDidRemoveAllActionsNotification, KXUndoManagerDidRemoveAllActionsForTargetNotification })
            plat::NotificationCenter::defaultCenter().addObserver(
                this,
                [this, manager](const plat::Notification& n) {
                    const plat::Value& info = n.userInfo();
                    // Stays null when the notification has no dictionary or the dictionary has no
                    // target key.
                    const plat::Object* target = nullptr;
                    if (info.isDictionary())
                        if (const plat::Value* t = info.asDictionary().find(KXUndoManagerTargetForActionKey))
                            target = t->asObject();
                    heard.push_back({ n.name(), !info.isNull(), target });
                    // Sampled at each of the four notifications, so its indexes match those of
                    // heard. For one registration, entry 0 belongs to the "will" and entry 1 to
                    // the "did".
                    actionsAtDid.push_back(manager->canUndo());
                },
                name, manager);
    }
    // The observer closures hold a pointer to this object, so they have to go before it does.
    ~Listener() { plat::NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<Heard> heard;
    std::vector<bool> actionsAtDid;
};

class HelperDelegate : public KXEditModeUndoHelperDelegate {
public:
    void documentUndoManagerWillRegisterUndo(KXEditModeUndoHelper*) override { ++othersRegistering; }
    void documentUndoManagerDidRemoveAllActions(KXEditModeUndoHelper*) override { ++emptied; }
    int othersRegistering = 0;
    int emptied = 0;
};

class EditDelegate : public KXRunTimeEditorUndoManagerDelegate {
public:
    void willRegisterUndoInUndoManager(KXRunTimeEditorUndoManager*) override { ++will; }
    void didRegisterUndoInUndoManager(KXRunTimeEditorUndoManager*) override { ++did; }
    int will = 0;
    int did = 0;
};

} // namespace

// Makes bump reachable by the name "bump:", which plat::Sel uses in the tests; the C++ method
// alone is not enough for a call by name.
QUOR_DEFINE_CLASS(Counter, "DocumentUndoTestCounter", [](plat::Class& c) { c.method("bump:", &Counter::bump); })

TEST(DocumentUndoManager, TheFirstNameGivenInATopLevelGroupNamesItThroughUndoAndRedo)
{
    plat::AutoreleasePool pool;
    auto undo = plat::make<KXUndoManager>();
    auto target = plat::make<Counter>();
    // Without this, undo would leave no inverse for redo to run, and the second count below would
    // stay at 1.
    target->manager = undo.get();

    // The event's group (opened by the first registration): "Move" then "Resize" is a "Move".
    undo->setActionName("Move");
    undo->registerUndo(target.get(), [] {});
    undo->beginUndoGrouping();
    undo->setActionName("Resize");
    undo->registerUndoWithTargetSelectorObject(target.get(), plat::Sel("bump:"), plat::Value());
    undo->endUndoGrouping();
    // The nested group is closed but the event's group is still open, so this is a third name for
    // the same top-level group, and it loses to "Move" as well.
    undo->setActionName("Rotation");
    EXPECT_EQ(undo->undoActionName(), "Move");
    undo->undo();
    EXPECT_EQ(undo->redoActionName(), "Move");
    // The group holds two actions, but the closure is empty, so only the selector registration
    // reaches bump.
    EXPECT_EQ(target->count, 1);
    undo->redo();
    EXPECT_EQ(undo->undoActionName(), "Move");
    EXPECT_EQ(target->count, 2);

    // A group named as several changes (a move of several objects) keeps its name through undo
    // and redo too, and the next group is named by its own first name.
    undo->setGroupsByEvent(false);
    undo->beginUndoGrouping();
    undo->registerUndoWithTargetSelectorObject(target.get(), plat::Sel("bump:"), plat::Value());
    // The name is given as a multiple-actions name and comes first, so the plain "Resize" after it
    // must not replace it.
    setMultipleActionsName(undo.get(), "Move");
    undo->setActionName("Resize");
    undo->endUndoGrouping();
    EXPECT_EQ(undo->undoActionName(), "Move");
    undo->undo();
    EXPECT_EQ(undo->redoActionName(), "Move");
    undo->redo();
    EXPECT_EQ(undo->undoActionName(), "Move");
    undo->beginUndoGrouping();
    undo->registerUndo(target.get(), [] {});
    undo->setActionName("Resize");
    undo->setActionName("Move");
    undo->endUndoGrouping();
    // "Resize" was given first here. Getting "Move" would mean either that the last name won or
    // that the name of the group before had carried over.
    EXPECT_EQ(undo->undoActionName(), "Resize");

    // Switched off, the platform's rule: the last name wins.
    undo->setMultipleActionsNameEnabled(false);
    undo->beginUndoGrouping();
    undo->registerUndo(target.get(), [] {});
    undo->setActionName("Resize");
    undo->setActionName("Move");
    undo->endUndoGrouping();
    EXPECT_EQ(undo->undoActionName(), "Move");
    EXPECT_FALSE(isMultipleActionsNameEnabled(undo.get()));
}

TEST(DocumentUndoManager, AnnouncesEveryRegistrationWithItsTargetAndEveryRemoval)
{
    plat::AutoreleasePool pool;
    auto undo = plat::make<KXUndoManager>();
    undo->setGroupsByEvent(false);
    auto target = plat::make<Counter>();
    const std::string will = KXUndoManagerWillRegisterUndoActionNotification;
    const std::string did = KXUndoManagerDidRegisterUndoActionNotification;

    struct Case {
        const char* form;
        std::function<void(KXUndoManager*, Counter*)> registers;
        // What canUndo() should answer while the "did" notification is being delivered.
        bool actionRecordedAtDid;
    };
    const Case cases[] = {
        { "closure", [](KXUndoManager* u, Counter* t) { u->registerUndo(t, [] {}); }, true },
        { "selector",
            [](KXUndoManager* u, Counter* t) {
                u->registerUndoWithTargetSelectorObject(t, plat::Sel("bump:"), plat::Value());
            },
            true },
        // The did notification comes before the message reaches the recorder.
        { "invocation",
            [](KXUndoManager* u, Counter* t) {
                u->prepareWithInvocationTarget(t)->perform(plat::Sel("bump:"), plat::Value());
            },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.form);
        undo->beginUndoGrouping();
        // Made anew for each case, so heard starts empty and holds just this case's will and did
        // pair when it is compared.
        Listener listener(undo.get());
        c.registers(undo.get(), target.get());
        EXPECT_EQ(listener.heard, (std::vector<Heard> { { will, true, target.get() }, { did, true, target.get() } }));
        // Asserted rather than expected, because the next check reads index 1.
        ASSERT_EQ(listener.actionsAtDid.size(), 2u);
        EXPECT_EQ(listener.actionsAtDid[1], c.actionRecordedAtDid);
        undo->endUndoGrouping();
        EXPECT_TRUE(undo->canUndo());
        // Empties the stack for the next case. A leftover action would make canUndo() true from
        // the start, and the invocation case, which expects false at its "did", would fail.
        undo->removeAllActions();
    }
    // Registered before the second listener exists, so the sequence checked below holds removals
    // only.
    undo->beginUndoGrouping();
    undo->registerUndo(target.get(), [] {});
    undo->endUndoGrouping();

    Listener listener(undo.get());
    undo->removeAllActionsWithTarget(target.get());
    // The target's removal has already taken out the one action, yet this call is still announced,
    // without user info because it concerns no single target.
    undo->removeAllActions();
    EXPECT_EQ(listener.heard,
        (std::vector<Heard> { { KXUndoManagerDidRemoveAllActionsForTargetNotification, true, target.get() },
            { KXUndoManagerDidRemoveAllActionsNotification, false, nullptr } }));
}

TEST(EditModeUndo, ClosuresAreReportedLikeRegistrationsByName)
{
    plat::AutoreleasePool pool;
    auto editUndo = plat::make<KXRunTimeEditorUndoManager>();
    editUndo->setGroupsByEvent(false);
    EditDelegate delegate;
    editUndo->setDelegate(&delegate);
    auto target = plat::make<Counter>();
    editUndo->beginUndoGrouping();
    editUndo->registerUndo(target.get(), [] {});
    editUndo->registerUndoWithTargetSelectorObject(target.get(), plat::Sel("bump:"), plat::Value());
    editUndo->prepareWithInvocationTarget(target.get())->perform(plat::Sel("bump:"), plat::Value());
    editUndo->endUndoGrouping();
    // One for each form above: closure, selector and invocation. A form that bypassed the delegate
    // would give 2, and one reported twice would give 4.
    EXPECT_EQ(delegate.will, 3);
    EXPECT_EQ(delegate.did, 3);
}

TEST(EditModeUndo, TheHelperMirrorsEditsAndHearsWhatOthersDoToTheDocument)
{
    plat::AutoreleasePool pool;
    auto documentUndo = plat::make<KXUndoManager>();
    documentUndo->setGroupsByEvent(false);
    auto editUndo = plat::make<KXRunTimeEditorUndoManager>();
    editUndo->setGroupsByEvent(false);
    HelperDelegate delegate;
    auto helper = plat::make<KXEditModeUndoHelper>(nullptr, documentUndo.get(), editUndo.get(), &delegate);
    auto text = plat::make<Counter>();
    // Bumps register their inverse with the editor's manager, not the document's. The document
    // holds only placeholders for these steps.
    text->manager = editUndo.get();
    // One edit: the editor's step, mirrored by a placeholder in the document's own group.
    auto edit = [&] {
        // The document's group opens first and closes last, so the placeholder made by
        // duplicateAction falls inside an open group. Grouping by event is off, so no group would
        // be opened for it.
        documentUndo->beginUndoGrouping();
        editUndo->beginUndoGrouping();
        editUndo->registerUndoWithTargetSelectorObject(text.get(), plat::Sel("bump:"), plat::Value());
        helper->duplicateAction();
        editUndo->endUndoGrouping();
        documentUndo->endUndoGrouping();
    };

    // With the document's registration off, nothing is mirrored.
    documentUndo->disableUndoRegistration();
    edit();
    documentUndo->enableUndoRegistration();
    EXPECT_FALSE(documentUndo->canUndo());
    // The editor's own step was recorded even though the document took none. It is dropped so that
    // both managers start level; otherwise the editor would hold 3 groups after the two edits, and
    // the counts below would be off by one.
    editUndo->removeAllActions();

    edit();
    edit();
    EXPECT_EQ(documentUndo->undoGroupCount(), 2u);
    // Its own placeholders are not someone else's change.
    EXPECT_EQ(delegate.othersRegistering, 0);
    // Undo in the document takes the editor's step back with it; redo brings it again.
    documentUndo->undo();
    // The document's placeholder makes the editor undo its latest group, which calls bump once and
    // takes the editor from 2 groups to 1.
    EXPECT_EQ(text->count, 1);
    EXPECT_EQ(editUndo->undoGroupCount(), 1u);
    documentUndo->redo();
    EXPECT_EQ(text->count, 2);
    EXPECT_EQ(editUndo->undoGroupCount(), 2u);

    // Someone else's change of the document reaches the delegate, and so does its emptying.
    documentUndo->beginUndoGrouping();
    // Registered directly with the document's manager, not through the helper, which is what makes
    // it count as someone else's change.
    documentUndo->registerUndo(text.get(), [] {});
    documentUndo->endUndoGrouping();
    EXPECT_EQ(delegate.othersRegistering, 1);

    // The end of the edit takes every placeholder out, open groups included.
    documentUndo->beginUndoGrouping();
    helper->duplicateAction();
    helper->finishDuplicating(true);
    documentUndo->endUndoGrouping();
    // Before the finish the document held two mirrored edits, the outside change and the open
    // group with a fresh placeholder. Only the outside change is left.
    EXPECT_EQ(documentUndo->undoGroupCount(), 1u);
    // After finishing, the helper mirrors nothing more, so this call is harmless even with no
    // group open, and the count stays at 1.
    helper->duplicateAction();
    EXPECT_EQ(documentUndo->undoGroupCount(), 1u);
    documentUndo->removeAllActions();
    // Exactly 1 also shows that finishDuplicating, which took out only placeholders, was not
    // reported as an emptying.
    EXPECT_EQ(delegate.emptied, 1);
}

TEST(EditModeUndo, AStepForwardedToTheDocumentIsUndoneByTheEditor)
{
    plat::AutoreleasePool pool;
    auto documentUndo = plat::make<KXUndoManager>();
    documentUndo->setGroupsByEvent(false);
    auto editUndo = plat::make<KXRunTimeEditorUndoManager>();
    editUndo->setGroupsByEvent(false);
    auto helper = plat::make<KXEditModeUndoHelper>(nullptr, documentUndo.get(), editUndo.get(), nullptr);
    auto object = plat::make<Counter>();
    // The reverse of the test above: the real step and its inverse belong to the document, and the
    // editor holds only a step that leads there.
    object->manager = documentUndo.get();
    documentUndo->beginUndoGrouping();
    documentUndo->registerUndoWithTargetSelectorObject(object.get(), plat::Sel("bump:"), plat::Value());
    documentUndo->endUndoGrouping();
    editUndo->beginUndoGrouping();
    // Called by hand after the document's registration, inside an open editor group, because that
    // group is where the forwarding step is recorded.
    helper->documentDidRegisterUndo();
    editUndo->endUndoGrouping();

    editUndo->undo();
    EXPECT_EQ(object->count, 1);
    // Undo in the editor ran the document's undo, so bump registered its inverse on the document's
    // redo stack. The redo below moves it back to the undo stack.
    EXPECT_EQ(documentUndo->redoGroupCount(), 1u);
    editUndo->redo();
    EXPECT_EQ(object->count, 2);
    EXPECT_EQ(documentUndo->undoGroupCount(), 1u);
    helper->finishDuplicating(true);
}

TEST(EditorSupport, TheObjectAssistantAnimatesForAQuarterSecond)
{
    EXPECT_FLOAT_EQ(KXObjectAssistantAnimationDuration(), 0.25f);
}
