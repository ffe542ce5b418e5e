// The comments and attributions of the media of the built-in library (who made a picture, under
// which licence), from the property list "MediaCommentsAndAttributions" among the core's
// resources: a dictionary from media identifier text to its text.
#pragma once

#include "deckcore/util/objects/KXUID.h"
#include "platform/runtime/Value.h"

#include <optional>
#include <string>

class KXMediaCommentsAndAttributionsProvider {
public:
    // The text for the media, if the table has one. The table is read once, on first use.
    static std::optional<std::string> commentsAndAttributionsForMediaUID(const KXUID* uid);
    // Puts another table in place of the shipped one (a media library installed apart, tests).
    static void replaceTable(plat::Value table);
};
