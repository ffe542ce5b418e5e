// Shared pieces of the navigation tests: a document of titled cards played by a navigation
// controller (the player's by default) with an active run context, optionally saved as a stack
// file; leave actions that log their runs; and a record of the operations' stage notices.
#pragma once

#include "ActionTestSupport.h"
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/player/KXHistoryStack.h"
#include "deckcore/player/KXPlayerNavigationController.h"
#include "platform/foundation/NotificationCenter.h"

#include <string>
#include <vector>

namespace navtest {

// A document of `count` cards titled "Card 0", "Card 1" ..., on card 0, navigated by the
// player's controller (or the base controller when `player` is false).
struct NavDeck {
    explicit NavDeck(size_t count, bool player = true)
    {
        for (size_t i = 0; i < count; ++i) {
            auto card = KXUserObject::defaultObject<KXCard>();
            card->setTitle("Card " + std::to_string(i));
            stack->addChild(card.get());
        }
        document->setStack(stack.get());
        if (count > 0) document->setCurrentCard(card(0));
        if (player)
            document->setNavigationController(KXPlayerNavigationController::initWithDocument(document.get()).get());
        document->actionExecutionContext()->activate();
    }
    ~NavDeck()
    {
        // The controller is told nothing more about a document that goes.
        if (KXNavigationController* navigation = document->navigationController())
            navigation->interruptAllNavigationOperations();
    }
    NavDeck(const NavDeck&) = delete;
    NavDeck& operator=(const NavDeck&) = delete;

    KXCard* card(size_t index) { return plat::objectCast<KXCard>(stack->quorChildAtIndex(index)); }
    // The index of the current card (-1 without one).
    int64_t currentIndex()
    {
        KXCard* current = document->currentCard();
        return current ? int64_t(stack->indexOfQuorChild(current)) : -1;
    }
    KXNavigationController* navigation() { return document->navigationController(); }
    KXPlayerNavigationController* player()
    {
        return plat::objectCast<KXPlayerNavigationController>(document->navigationController());
    }
    // Saves the document as a stack file at `path` (its file from then on).
    bool saveAs(const std::string& path)
    {
        plat::Error error;
        return document->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error);
    }
    // Gives `object` one test action for `event` (logged as "start <name>").
    static void giveAction(plat::Object* object, KXActionEvent* event, const std::string& name, bool told = false)
    {
        auto action = actiontest::makeAction(name, { .told = told });
        action->setEvents({ plat::Ref<KXActionEvent>(event) });
        plat::query<KXActor>(object)->setActions({ action });
    }

    plat::Ref<documenttest::ThumbnailDocument> document = documenttest::makeDocument();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
};

// The operations' stage notices as "will <stage>" / "did <stage>", and the controller's
// did-finish notices as "finished".
class StageRecorder {
public:
    StageRecorder()
    {
        auto& center = plat::NotificationCenter::defaultCenter();
        auto stage = [this](const char* kind) {
            return [this, kind](const plat::Notification& n) {
                auto* operation = plat::objectCast<KXNavigationOperation>(n.object());
                entries.push_back(std::string(kind) + std::to_string(operation ? operation->stage() : -1));
            };
        };
        center.addObserver(this, stage("will "), KXNavigationOperationStageWillChangeNotification);
        center.addObserver(this, stage("did "), KXNavigationOperationStageDidChangeNotification);
        center.addObserver(
            this, [this](const plat::Notification&) { entries.push_back("finished"); },
            KXNavigationControllerDidFinishNavigationOperationNotification);
    }
    ~StageRecorder() { plat::NotificationCenter::defaultCenter().removeObserver(this); }
    StageRecorder(const StageRecorder&) = delete;
    StageRecorder& operator=(const StageRecorder&) = delete;

    // The stages reached ("did" notices only), in order.
    std::vector<int> stages() const
    {
        std::vector<int> out;
        for (const std::string& entry : entries)
            if (entry.rfind("did ", 0) == 0) out.push_back(std::stoi(entry.substr(4)));
        return out;
    }
    size_t finishes() const
    {
        size_t count = 0;
        for (const std::string& entry : entries) count += entry == "finished";
        return count;
    }

    std::vector<std::string> entries;
};

// Each test starts with an empty shared history and action log and leaves them so; the documents
// a move opens join a document controller of the test's own, which goes with the test.
class NavigationTestBase : public documenttest::DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        plat::DocumentController::setSharedDocumentController(plat::make<KXApplicationController>().get());
        KXHistoryStack::sharedHistoryStack()->removeAllItems();
        actiontest::resetActionLog();
    }
    void TearDown() override
    {
        KXHistoryStack::sharedHistoryStack()->removeAllItems();
        actiontest::resetActionLog();
        DocumentTestBase::TearDown();
    }
};

} // namespace navtest
