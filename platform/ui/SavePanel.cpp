// The save panel on GTK's file chooser dialog (action Save).
#include "platform/ui/SavePanel.h"

#include "platform/foundation/FilePath.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/RunLoopSource.h"
#include "platform/foundation/Thread.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Application.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cctype>

namespace plat {

QUOR_DEFINE_CLASS(SavePanel, "NSSavePanel")

namespace {

std::string lowered(std::string text)
{
    // Passing each byte as unsigned char matters: std::tolower is undefined for negative values,
    // which a plain char can hold for non-ASCII bytes.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Lets ".txt" and "txt" name the same type; a single leading dot is dropped.
std::string withoutDot(std::string type)
{
    if (!type.empty() && type.front() == '.') type.erase(0, 1);
    return type;
}

} // namespace

// State of one run. run_ holds it from start until finish, so a null run_ means there is nothing
// to end.
struct SavePanel::Run {
    GtkWidget* dialog = nullptr; // a reference held
    std::function<void(int)> finished;
};

struct SavePanelToolkit {
    // The reference keeps the panel alive through finish, whose callback may hold the last other
    // one. Any answer but Accept, closing the dialog included, counts as Cancel.
    static void response(GtkDialog*, gint id, gpointer data)
    {
        Ref<SavePanel> panel(static_cast<SavePanel*>(data));
        panel->finish(id == GTK_RESPONSE_ACCEPT ? SavePanel::OKButton : SavePanel::CancelButton);
    }

    // Reached when the dialog goes away without an answer, for instance together with its parent
    // window.
    static void destroyed(GtkWidget*, gpointer data)
    {
        Ref<SavePanel> panel(static_cast<SavePanel*>(data));
        panel->finish(SavePanel::CancelButton);
    }
};

Ref<SavePanel> SavePanel::savePanel() { return make<SavePanel>(); }

SavePanel::SavePanel() = default;

// The callback is dropped first, so nobody is called on behalf of a dying panel; finish then
// disconnects the handlers and releases the dialog.
SavePanel::~SavePanel()
{
    if (run_) {
        run_->finished = nullptr;
        finish(CancelButton);
    }
}

void SavePanel::setNameFieldStringValue(std::string name)
{
    // A name only: what leads to another folder is not the name's to say.
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    name_ = std::move(name);
}

// Compares without regard to case and appends rather than replaces. With png and jpg allowed,
// "a.JPG" stays, "a" becomes "a.png" and "a.txt" becomes "a.txt.png".
std::string SavePanel::completedName(const std::string& typed) const
{
    if (allowsOtherFileTypes_ || allowedFileTypes_.empty() || typed.empty()) return typed;
    const std::string extension = lowered(filepath::extension(typed));
    for (const std::string& type : allowedFileTypes_)
        if (lowered(withoutDot(type)) == extension && !extension.empty()) return typed;
    const std::string first = withoutDot(allowedFileTypes_.front());
    return first.empty() ? typed : typed + "." + first;
}

// When this answers false, `finished` has not been called and never will be, so the caller must
// report Cancel itself.
bool SavePanel::start(Window* parent, std::function<void(int)> finished)
{
    QUOR_ASSERT_MAIN_THREAD("SavePanel");
    url_.clear();
    if (running_ || !toolkitIsRunning()) return false;
    GtkWindow* owner = nullptr;
    if (GtkWidget* widget = parent ? ui::toolkitWidgetOf(parent) : nullptr) owner = GTK_WINDOW(widget);
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title_.empty() ? "Save" : title_.c_str(), owner,
        GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    if (!dialog) return false;
    // This reference is given back in finish. Until then the pointer stays valid even if GTK
    // destroys the dialog first.
    g_object_ref_sink(dialog);
    auto run = std::make_unique<Run>();
    run->dialog = dialog;
    run->finished = std::move(finished);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_create_folders(chooser, canCreateDirectories_ ? TRUE : FALSE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    const char* home = g_get_home_dir();
    const std::string folder = directory_.empty() ? std::string(home ? home : "/") : directory_;
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    if (!name_.empty()) gtk_file_chooser_set_current_name(chooser, name_.c_str());

    // The handlers get a bare pointer to the panel. That holds because finish disconnects them,
    // and the destructor goes through finish.
    g_signal_connect(dialog, "response", G_CALLBACK(SavePanelToolkit::response), this);
    g_signal_connect(dialog, "destroy", G_CALLBACK(SavePanelToolkit::destroyed), this);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (owner) gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    run_ = std::move(run);
    running_ = true;
    gtk_window_present(GTK_WINDOW(dialog));
    return true;
}

// Ends the run exactly once: run_ is moved out first, so a second call returns at once. The path
// must be read before the dialog is destroyed.
void SavePanel::finish(int response)
{
    if (!run_) return;
    std::unique_ptr<Run> run = std::move(run_);
    if (response == OKButton) {
        gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(run->dialog));
        if (chosen) {
            const std::string path = chosen;
            g_free(chosen);
            const std::string folder = filepath::parent(path);
            url_ = filepath::appending(folder, completedName(filepath::lastComponent(path)));
            // The next run opens in the folder chosen last.
            directory_ = folder;
        }
        // OK is reported only with a path; without one the answer turns into Cancel.
        if (url_.empty()) response = CancelButton;
    }
    // Disconnecting comes before destroying, or the destroy handler would run and, during the
    // destructor, take a reference to a dying panel.
    g_signal_handlers_disconnect_by_data(run->dialog, this);
    gtk_widget_destroy(run->dialog);
    g_object_unref(run->dialog);
    // Cleared before the callback, so that the callback may start another run.
    running_ = false;
    if (run->finished) run->finished(response);
}

int SavePanel::runModal()
{
    if (!toolkitIsRunning()) {
        static bool told = false;
        if (!told) log("Save panel: no display, the panel answers Cancel");
        told = true;
        return CancelButton;
    }
    // Negative means no answer yet; the real answers are 0 and 1.
    int code = -1;
    RunLoop* loop = RunLoop::main();
    if (!start(nullptr, [&code](int response) {
            code = response;
            // The wait below has no deadline, so an empty block is queued to wake the loop and
            // have `code` looked at again.
            RunLoop::main()->performBlock([] {}, { CommonRunLoopModes });
        }))
        return CancelButton;
    Ref<SavePanel> keep(this);
    // A source that does nothing keeps the mode from being empty; a run loop with nothing to wait
    // for returns at once, and the loop below would spin.
    auto keepAlive = make<RunLoopSource>(0, [](RunLoopSource*) {});
    loop->addSource(keepAlive.get(), ModalPanelRunLoopMode);
    while (code < 0) {
        Application* app = Application::sharedIfMade();
        if (app && app->hasTerminated()) {
            // Closes the dialog while `code`, which the callback writes to, is still on the stack.
            finish(CancelButton);
            break;
        }
        loop->runModeBeforeDate(ModalPanelRunLoopMode, RunLoop::distantFuture());
    }
    loop->removeSource(keepAlive.get(), ModalPanelRunLoopMode);
    keepAlive->invalidate();
    return code == OKButton ? OKButton : CancelButton;
}

// The completion is queued whether the run ends or is refused, so it is not called from inside
// this method or a GTK signal. The callback holds the panel and the panel holds the callback;
// finish breaks that cycle by moving the run out.
void SavePanel::beginSheetModalForWindow(Window* window, std::function<void(int)> completion)
{
    Ref<SavePanel> keep(this);
    auto report = [completion = std::move(completion)](int response) {
        if (!completion) return;
        RunLoop::main()->performBlock([completion, response] { completion(response); }, { CommonRunLoopModes });
    };
    if (!start(window, [report, keep](int response) { report(response); })) report(CancelButton);
}

} // namespace plat
