// The find panel's commands on a text view: matches of the shared find string, moving the
// selection to them, and replacing them.
#include "platform/foundation/UndoManager.h"
#include "platform/text/TextStorage.h"
#include "platform/text/UTF8.h"
#include "platform/ui/FindPanel.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolkit.h"

#include <glib.h>
#include <string>

namespace plat {

namespace {

// Folds one UTF-16 unit for comparison and returns it unchanged when case matters. For example,
// U+0041 becomes U+0061.
char16_t folded(char16_t c, bool ignoreCase)
{
    // Case folding unit by unit keeps lengths, so a match's range in the folded text is its range
    // in the text; surrogates are left as they are.
    if (!ignoreCase || (c >= 0xD800 && c < 0xE000)) return c;
    const gunichar lower = g_unichar_tolower(gunichar(c));
    // A lower case form above U+FFFF would need two units and shift every later position, so such
    // a character keeps its own case.
    return lower <= 0xFFFF ? char16_t(lower) : c;
}

} // namespace

// Ranges come out in ascending order and never overlap, because each search resumes at the end of
// the last hit: "aa" in "aaaa" gives {0, 2} and {2, 2}, not {1, 2}. Find Next and Previous rely on
// the order, and Replace All also on the lack of overlap.
std::vector<Range> TextView::rangesOfString(std::u16string_view text, bool ignoreCase) const
{
    std::vector<Range> found;
    const TextStorage* storage = textStorage();
    // An empty needle must be turned away here: it would be found at 0 again and again, and the
    // loop below would never end.
    if (!storage || text.empty()) return found;
    std::u16string haystack = storage->characters(), needle(text);
    for (char16_t& c : haystack) c = folded(c, ignoreCase);
    for (char16_t& c : needle) c = folded(c, ignoreCase);
    for (size_t at = haystack.find(needle); at != std::u16string::npos; at = haystack.find(needle, at + needle.size()))
        found.push_back({ at, needle.size() });
    return found;
}

bool TextView::performFindPanelAction(int64_t tag)
{
    FindPanel& panel = FindPanel::shared();
    const std::u16string find = utf16FromUTF8(panel.findString());
    auto notFound = [&] {
        beep();
        panel.setStatus("Not found");
        return false;
    };
    switch (tag) {
    case FindPanelActionShowFindPanel:
        panel.orderFront(this);
        return true;
    case FindPanelActionSetFindString: {
        const Range selected = selectedRange();
        // With nothing selected the shared find string is kept.
        if (selected.length == 0) return false;
        panel.setFindString(utf8FromUTF16(textStorage()->characters().substr(selected.location, selected.length)));
        return true;
    }
    case FindPanelActionNext:
    case FindPanelActionPrevious: {
        const std::vector<Range> matches = rangesOfString(find, panel.ignoresCase());
        if (matches.empty()) return notFound();
        const Range selected = selectedRange();
        Range chosen;
        // Takes the first match starting at or after the selection's end, or wraps to the first of
        // all. With matches {2, 3} and {10, 3}, a selection of {2, 3} ends at 5 and leads to 10;
        // from {10, 3} it goes back to 2.
        if (tag == FindPanelActionNext) {
            chosen = matches.front();
            for (const Range& m : matches)
                if (m.location >= selected.end()) {
                    chosen = m;
                    break;
                }
        } else {
            // The mirror of the above: the last match ending at or before the selection's start,
            // or else the last in the text.
            chosen = matches.back();
            for (auto m = matches.rbegin(); m != matches.rend(); ++m)
                if (m->end() <= selected.location) {
                    chosen = *m;
                    break;
                }
        }
        panel.setStatus({});
        setSelectedRange(chosen);
        return true;
    }
    case FindPanelActionSelectAll: {
        std::vector<Range> matches = rangesOfString(find, panel.ignoresCase());
        if (matches.empty()) return notFound();
        panel.setStatus({});
        setSelectedRanges(std::move(matches));
        return true;
    }
    case FindPanelActionReplace:
    case FindPanelActionReplaceAndFind: {
        const Range selected = selectedRange();
        bool isMatch = false;
        // Only a selection that coincides exactly with a current match is replaced; one that is
        // longer, shorter or shifted is left alone.
        for (const Range& m : rangesOfString(find, panel.ignoresCase())) isMatch |= m == selected;
        if (isMatch) {
            if (!replaceCharactersAsUser(selected, panel.replaceString())) return false;
            // The caret goes behind the new text, counted in UTF-16 units as ranges are, so that a
            // following search does not find the needle inside its own replacement.
            setSelectedRange({ selected.location + utf16FromUTF8(panel.replaceString()).size(), 0 });
        }
        // The search runs even if nothing was replaced. A replacement with no further match still
        // returns true, though the panel then says "Not found".
        if (tag == FindPanelActionReplaceAndFind) return performFindPanelAction(FindPanelActionNext) || isMatch;
        return isMatch;
    }
    case FindPanelActionReplaceAll: {
        const std::vector<Range> matches = rangesOfString(find, panel.ignoresCase());
        if (matches.empty()) return notFound();
        UndoManager* undo = undoManager();
        // All replacements go into one undo group. No path may return between this and
        // endUndoGrouping, or the group would stay open.
        if (undo) undo->beginUndoGrouping();
        size_t replaced = 0;
        // From the end, so that the ranges still ahead keep their places.
        for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
            breakUndoCoalescing();
            // A refused replacement is passed over and not counted, and the rest still go ahead.
            if (replaceCharactersAsUser(*m, panel.replaceString())) ++replaced;
        }
        if (undo) {
            undo->setActionName("Replace All");
            undo->endUndoGrouping();
        }
        panel.setStatus(std::to_string(replaced) + " replaced");
        return replaced > 0;
    }
    default:
        return false;
    }
}

} // namespace plat
