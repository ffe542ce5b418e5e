/*
 * Names the string type as the one kind of pasteboard content the view reads and writes, while the
 * transfers themselves all decline. Each read and write returns false without touching the
 * pasteboard or the text, and no preferred type is picked from an offered list, so callers get the
 * same answer whatever they pass.
 */
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TextView.h"
#include "platform/ui/TextViewPrivate.h"

namespace plat {

std::vector<std::string> TextView::readablePasteboardTypes() const { return { StringPasteboardType }; }
std::vector<std::string> TextView::writablePasteboardTypes() const { return { StringPasteboardType }; }
std::optional<std::string> TextView::preferredPasteboardTypeFromArray(
    const std::vector<std::string>&, const std::vector<std::string>*) const
{
    return std::nullopt;
}
bool TextView::readSelectionFromPasteboard(Pasteboard*, const std::string&) { return false; }
bool TextView::readSelectionFromPasteboard(Pasteboard*) { return false; }
bool TextView::writeSelectionToPasteboard(Pasteboard*, const std::string&) { return false; }
bool TextView::writeSelectionToPasteboard(Pasteboard*, const std::vector<std::string>&) { return false; }

} // namespace plat
