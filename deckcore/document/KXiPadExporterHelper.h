// Names the tablet package gives its files: a card's file name ("card0.xml", "card1.xml"... by the
// card's place among its stack's cards) and the MIME type of a media type, from the core's
// "MIMETypesByExtension" table (extension -> MIME type), read once for the process.
//
// Main thread only.
#pragma once

#include <optional>
#include <string>

class KXCard;

class KXiPadExporterHelper {
public:
    // "card" and the card's index among the cards of its stack, counted from 0, with the extension
    // "xml"; a card outside a stack is "card0.xml".
    static std::string filenameForCard(KXCard* card);
    // The MIME type the table gives the media type ("png" -> "image/png"), or nothing.
    static std::optional<std::string> MIMETypeForExtension(const std::string& extension);
};
