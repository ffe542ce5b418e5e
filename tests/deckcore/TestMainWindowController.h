// A main window controller without a window for the document tests: it counts the editing states
// saved, stands for a sheet on its window (ending one posts the window's did-end notice, as a
// window does, with no object since there is no window), and offers the selection and text field
// texts an editing application's controller or the player's card view would.
#pragma once

#include "deckcore/player/KXMainWindowController.h"
#include "platform/foundation/NotificationCenter.h"

class TestMainWindowController : public KXMainWindowController {
    QUOR_OBJECT(TestMainWindowController, KXMainWindowController)
public:
    void saveEditingState() override { ++savedEditingStates_; }
    int savedEditingStateCount() const { return savedEditingStates_; }

    bool isSheetRunning() const override { return sheetRunning_; }
    void setSheetRunning(bool flag)
    {
        const bool ended = sheetRunning_ && !flag;
        sheetRunning_ = flag;
        if (ended) plat::NotificationCenter::defaultCenter().postNotificationName(plat::WindowDidEndSheetNotification);
    }

    bool isSelectionAccessor() const override { return selectionAccessor_; }
    void setSelectionAccessor(bool flag) { selectionAccessor_ = flag; }
    size_t countOfSelectedObjects() const override { return selectedCount_; }
    std::optional<std::string> selectedObjectText() const override { return selectedText_; }
    void setSelectedObjectText(std::optional<std::string> text, size_t count = 1)
    {
        selectedText_ = std::move(text);
        selectedCount_ = selectedText_ ? count : 0;
    }
    std::optional<std::string> activeTextFieldText() const override { return activeFieldText_; }
    void setActiveTextFieldText(std::optional<std::string> text) { activeFieldText_ = std::move(text); }

private:
    int savedEditingStates_ = 0;
    bool sheetRunning_ = false;
    bool selectionAccessor_ = false;
    size_t selectedCount_ = 0;
    std::optional<std::string> selectedText_, activeFieldText_;
};
