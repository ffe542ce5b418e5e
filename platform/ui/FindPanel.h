// The find panel: one small window of the toolkit's, shared by the text views, with the string to
// find, the string to replace it with, whether case is ignored, and buttons for the next and the
// previous match and for replacing them all. Its buttons act on the text view that last showed it
// (`performFindPanelAction` with tag 1); the strings are kept while the panel is closed, so the
// find-next command of a view works without it.
//
//   view->performFindPanelAction(plat::TextView::FindPanelActionShowFindPanel);
//   plat::FindPanel::shared().setFindString("cat");
//   plat::FindPanel::shared().findNext();     // as the Next button: selects the next "cat"
//
// Without a display the strings and actions work and no window is made.
//
// Main thread only.
#pragma once

#include "platform/runtime/Class.h"

#include <memory>
#include <string>

namespace plat {

class TextView;

class FindPanel {
public:
    static FindPanel& shared();

    const std::string& findString() const { return find_; }
    void setFindString(std::string text);
    const std::string& replaceString() const { return replace_; }
    void setReplaceString(std::string text);
    bool ignoresCase() const { return ignoreCase_; }
    void setIgnoresCase(bool flag);

    // Shows the panel in front (a window of its own) acting on `target`, its find field selected.
    void orderFront(TextView* target);
    void close();
    bool isVisible() const;
    TextView* target() const;

    // The buttons: Next, Previous, Replace All. They act on the target; nothing without one.
    void findNext();
    void findPrevious();
    void replaceAll();
    // The line under the fields: "Not found", "3 replaced", or empty.
    const std::string& status() const { return status_; }
    void setStatus(std::string text);

    // For tests: the toolkit's window (GtkWindow*), null while none is made.
    void* toolkitWindowForTesting() const;

private:
    FindPanel();
    ~FindPanel() = delete;
    void act(int64_t tag);
    struct Private;
    std::unique_ptr<Private> d_;
    std::string find_, replace_, status_;
    bool ignoreCase_ = false;
};

} // namespace plat
