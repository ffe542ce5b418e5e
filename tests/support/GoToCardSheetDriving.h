// Answers the "go to card" sheet as a user would, through its field and buttons: the text is
// typed over the field's selected content (an empty text deletes it), and the buttons are
// clicked (a disabled one sends nothing). Works with and without a display.
#pragma once

#include "deckcore/app/KXGoToCardSheetController.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextView.h"

#include <string>

namespace gotocard {

inline void typeIntoField(KXGoToSpecificCardController* sheet, const std::string& text)
{
    plat::TextView* field = sheet->cardIndexField();
    field->selectAll();
    if (text.empty())
        field->doCommandBySelector(plat::Sel("deleteBackward:"));
    else
        field->insertText(text);
}

inline void pressOK(KXGoToSpecificCardController* sheet) { sheet->okButton()->performClick(); }
inline void pressCancel(KXGoToSpecificCardController* sheet) { sheet->cancelButton()->performClick(); }

// Types the text and presses OK.
inline void answer(KXGoToSpecificCardController* sheet, const std::string& text)
{
    typeIntoField(sheet, text);
    pressOK(sheet);
}

} // namespace gotocard
