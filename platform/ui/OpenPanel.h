// The open panel: the toolkit's file chooser asking for one existing file, or (when set to
// choose folders and not files) one existing folder.
//
// The chooser starts in the folder given with setDirectory on every run; its own memory of the
// last folder is never consulted, so the caller's record of folders decides where it opens.
// Allowed types are extensions: nothing (or an empty list) offers every file, a list offers one
// filter of those extensions, matched without regard to case.
//
// An accessory view is shown below the chooser's file list. It is drawn by a window of its own
// that never reaches the screen; its pixels and its mouse input pass through a drawing area in
// the chooser, so controls in it (a check box) behave as in any of our windows. Keys stay with
// the chooser.
//
// A modal run turns the main run loop in the modal panel mode until the chooser answers (OK 1,
// anything else 0); a sheet is transient for its window, modal to it, and reports its answer to
// the completion from the run loop. One run at a time per panel: a run asked for while one is
// under way answers Cancel (a sheet: its completion hears Cancel at once).
//
// Without a display there is no chooser: runs answer Cancel and choose nothing.
//
// Main thread only.
#pragma once

#include "platform/runtime/Class.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

class View;
class Window;

class OpenPanel : public Object {
    QUOR_OBJECT(OpenPanel, Object)
public:
    enum : int { CancelButton = 0, OKButton = 1 };

    static Ref<OpenPanel> openPanel();
    OpenPanel();

    // Extensions without the dot ("png"); nothing or an empty list: every file.
    void setAllowedFileTypes(std::optional<std::vector<std::string>> types);
    const std::optional<std::vector<std::string>>& allowedFileTypes() const { return allowedFileTypes_; }
    // The folder the next run starts in (empty: the user's home folder). After a run that ended
    // with OK, the folder of the chosen file.
    void setDirectory(std::string path) { directory_ = std::move(path); }
    const std::string& directory() const { return directory_; }
    // Shown under the file list from the next run on; retained.
    void setAccessoryView(View* view);
    View* accessoryView() const { return accessoryView_.get(); }
    // Files (the default) or folders: a panel that chooses folders and not files asks for a
    // folder; any other setting asks for a file.
    void setCanChooseFiles(bool flag) { canChooseFiles_ = flag; }
    bool canChooseFiles() const { return canChooseFiles_; }
    void setCanChooseDirectories(bool flag) { canChooseDirectories_ = flag; }
    bool canChooseDirectories() const { return canChooseDirectories_; }
    bool choosesFolders() const { return canChooseDirectories_ && !canChooseFiles_; }
    // A name in the start folder selected when the next run starts (empty: none).
    void setSelectedFileName(std::string name) { selectedFileName_ = std::move(name); }
    const std::string& selectedFileName() const { return selectedFileName_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& title() const { return title_; }

    // OKButton or CancelButton.
    int runModal();
    void beginSheetModalForWindow(Window* window, std::function<void(int)> completion);
    bool isRunning() const { return running_; }

    // The chosen file's path after a run that ended with OK (one at most); empty otherwise. A
    // stand-in that answers for the panel (tests) sets it.
    const std::vector<std::string>& urls() const { return urls_; }
    void setURLs(std::vector<std::string> paths) { urls_ = std::move(paths); }

protected:
    ~OpenPanel() override;

private:
    struct Run;
    friend struct OpenPanelToolkit;
    // Makes the chooser (transient for `parent` when given) and shows it; false without one.
    bool start(Window* parent, std::function<void(int)> finished);
    void finish(int response);

    std::optional<std::vector<std::string>> allowedFileTypes_;
    std::string directory_;
    std::string title_;
    std::string selectedFileName_;
    bool canChooseFiles_ = true;
    bool canChooseDirectories_ = false;
    Ref<View> accessoryView_;
    std::vector<std::string> urls_;
    bool running_ = false;
    std::unique_ptr<Run> run_;
};

} // namespace plat
