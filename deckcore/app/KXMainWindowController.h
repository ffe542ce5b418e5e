// Stand-in for the player's main window controller with what the document's commands ask of it:
// saving the editing state before a save or a print (counted), whether a sheet runs, and the text
// that Print Text would print: the selected text object's text (what an editing application's
// selection offers) or the player card view's active text field. The player replaces this class
// under the same name; until then nothing sets the texts but a test.
#pragma once

#include "platform/runtime/Class.h"

#include <optional>
#include <string>

class KXMainWindowController : public plat::Object {
    QUOR_OBJECT(KXMainWindowController, plat::Object)
public:
    KXMainWindowController() = default;

    void saveEditingState() { ++savedEditingStates_; }
    int savedEditingStateCount() const { return savedEditingStates_; }

    bool isSheetRunning() const { return sheetRunning_; }
    // A sheet that ends posts "NSWindowDidEndSheetNotification" for the window, as a window
    // does: what waits for the sheet (a run of actions) goes on.
    void setSheetRunning(bool flag);

    // The window sheets open on (the controller stands for it).
    plat::Object* window() { return this; }

    // Whether the controller offers a selection (an editing application's does; the player's not),
    // how many objects are selected, and the text of the selected object when it has one.
    bool isSelectionAccessor() const { return selectionAccessor_; }
    void setSelectionAccessor(bool flag) { selectionAccessor_ = flag; }
    size_t countOfSelectedObjects() const { return selectedCount_; }
    const std::optional<std::string>& selectedObjectText() const { return selectedText_; }
    void setSelectedObjectText(std::optional<std::string> text, size_t count = 1)
    {
        selectedText_ = std::move(text);
        selectedCount_ = selectedText_ ? count : 0;
    }
    // The text of the player card view's active text field, when one is being edited.
    const std::optional<std::string>& activeTextFieldText() const { return activeFieldText_; }
    void setActiveTextFieldText(std::optional<std::string> text) { activeFieldText_ = std::move(text); }

protected:
    ~KXMainWindowController() override = default;

private:
    int savedEditingStates_ = 0;
    bool sheetRunning_ = false;
    bool selectionAccessor_ = false;
    size_t selectedCount_ = 0;
    std::optional<std::string> selectedText_, activeFieldText_;
};
