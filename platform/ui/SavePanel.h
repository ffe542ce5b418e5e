// The save panel: the toolkit's file chooser asking for the name and folder of a file to write.
//
// The chooser starts in the folder given with setDirectory and proposes the name given with
// setNameFieldStringValue. With allowed types, the first type's extension is added to a typed
// name that has none of them, unless other types are allowed (then a name is kept as typed). It
// asks before an existing file is replaced. Folders may be made in it when
// setCanCreateDirectories says so.
//
// A modal run turns the main run loop in the modal panel mode until the chooser answers (OK 1,
// anything else 0); a sheet is transient for its window, modal to it, and reports its answer to
// the completion from the run loop. One run at a time per panel: a run asked for while one is
// under way answers Cancel.
//
// Without a display there is no chooser: runs answer Cancel (a sheet's on the next turn) and
// choose nothing.
//
// Main thread only.
#pragma once

#include "platform/runtime/Class.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {

class Window;

class SavePanel : public Object {
    QUOR_OBJECT(SavePanel, Object)
public:
    enum : int { CancelButton = 0, OKButton = 1 };

    static Ref<SavePanel> savePanel();
    SavePanel();

    // Extensions without the dot; empty: any name.
    void setAllowedFileTypes(std::vector<std::string> types) { allowedFileTypes_ = std::move(types); }
    const std::vector<std::string>& allowedFileTypes() const { return allowedFileTypes_; }
    void setAllowsOtherFileTypes(bool flag) { allowsOtherFileTypes_ = flag; }
    bool allowsOtherFileTypes() const { return allowsOtherFileTypes_; }
    void setCanCreateDirectories(bool flag) { canCreateDirectories_ = flag; }
    bool canCreateDirectories() const { return canCreateDirectories_; }
    // The folder the next run starts in (empty: the user's home folder).
    void setDirectory(std::string path) { directory_ = std::move(path); }
    const std::string& directory() const { return directory_; }
    // The proposed file name (a name only: a path's folders are dropped).
    void setNameFieldStringValue(std::string name);
    const std::string& nameFieldStringValue() const { return name_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& title() const { return title_; }

    // OKButton or CancelButton.
    int runModal();
    void beginSheetModalForWindow(Window* window, std::function<void(int)> completion);
    bool isRunning() const { return running_; }

    // The chosen path after a run that ended with OK; empty otherwise. A stand-in that answers
    // for the panel (tests) sets it.
    const std::string& url() const { return url_; }
    void setURL(std::string path) { url_ = std::move(path); }

    // The name as the panel completes it: with the first allowed extension added when the name
    // has none of the allowed ones and other types are not allowed.
    std::string completedName(const std::string& typed) const;

protected:
    ~SavePanel() override;

private:
    struct Run;
    friend struct SavePanelToolkit;
    bool start(Window* parent, std::function<void(int)> finished);
    void finish(int response);

    std::vector<std::string> allowedFileTypes_;
    bool allowsOtherFileTypes_ = false;
    bool canCreateDirectories_ = true;
    std::string directory_;
    std::string name_;
    std::string title_;
    std::string url_;
    bool running_ = false;
    std::unique_ptr<Run> run_;
};

} // namespace plat
