// The alert that tells the user, once a stack has opened, which of its parts could not be read:
// cards and objects whose files are cut short, cannot be opened or are of a kind unknown here.
// The stack plays without them; their files stay in the package as they were read.
//
// The texts come from the program's "Alerts" table when it has the keys, else from the core's
// own (deckcore/resources/en.lproj/Alerts.strings).
#pragma once

#include "deckcore/document/KXDocument.h"

#include <cstddef>
#include <string>
#include <vector>

// The code of the error the alert is presented as (KXSpecificErrorDomain).
inline constexpr int64_t KXUnreadablePartsErrorCode = 20030;
// The alert names this many parts at most, then says how many more there are.
inline constexpr size_t KXUnreadablePartsNamedAtMost = 10;

struct KXUnreadablePartsAlertTexts {
    std::string message;
    // Why, and the parts one a line: a card by its title, an object by its name and its card,
    // else each by the file it is stored in; after the tenth, how many more.
    std::string informative;
};

KXUnreadablePartsAlertTexts KXUnreadablePartsAlertTextsFor(
    const std::string& stackName, const std::vector<KXUnreadablePart>& parts);

// After a stack was opened for the user: when parts of it could not be read (which loads every
// card), one alert names them through the error manager, as a sheet on the document's window, or
// modally when it shows none. Answers whether there was anything to say.
bool KXPresentUnreadablePartsOfDocument(KXDocument* document);
