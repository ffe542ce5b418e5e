// The name-and-password panel (see CredentialPanel.h): a GtkWindow made in code.
#include "platform/web/CredentialPanel.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/RunLoopSource.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Application.h"
#include "platform/ui/Toolkit.h"

#include <gtk/gtk.h>

namespace plat {

QUOR_DEFINE_CLASS(CredentialPanel, "CredentialPanel")

struct CredentialPanel::Widgets {
    // The panel owns a reference to the window alone. The other pointers are borrowed from its
    // widget tree and are good only until the destructor destroys the window.
    GtkWidget* window = nullptr;
    GtkWidget* message = nullptr;
    GtkWidget* detail = nullptr;
    GtkWidget* nameLabel = nullptr;
    GtkWidget* passwordLabel = nullptr;
    GtkWidget* user = nullptr;
    GtkWidget* password = nullptr;
    GtkWidget* remember = nullptr;
    GtkWidget* cancel = nullptr;
    GtkWidget* logIn = nullptr;
};

Ref<CredentialPanel> CredentialPanel::create() { return adopt(new CredentialPanel()); }

CredentialPanel::CredentialPanel()
{
    // Without a running toolkit widgets_ stays null for the object's whole life: the setters then
    // only store, the getters answer what was stored, and runModal answers Cancel.
    if (!toolkitIsRunning()) return;
    auto w = std::make_unique<Widgets>();
    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // GTK holds its own reference to a toplevel and drops it on destroy. This second one keeps the
    // pointer good until the destructor's unref.
    g_object_ref_sink(w->window);
    gtk_window_set_modal(GTK_WINDOW(w->window), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(w->window), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(w->window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_position(GTK_WINDOW(w->window), GTK_WIN_POS_CENTER);
    gtk_container_set_border_width(GTK_CONTAINER(w->window), 16);

    GtkWidget* rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    GtkWidget* top = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 14);
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-password", GTK_ICON_SIZE_DIALOG);
    gtk_widget_set_valign(icon, GTK_ALIGN_START);
    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    // The message wraps and the panel grows to hold it.
    w->message = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(w->message), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(w->message), 48);
    gtk_label_set_xalign(GTK_LABEL(w->message), 0);
    w->detail = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(w->detail), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(w->detail), 48);
    gtk_label_set_xalign(GTK_LABEL(w->detail), 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(w->detail), "dim-label");
    gtk_box_pack_start(GTK_BOX(texts), w->message, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(texts), w->detail, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(top), icon, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(top), texts, TRUE, TRUE, 0);

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
    w->nameLabel = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(w->nameLabel), 1);
    w->passwordLabel = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(w->passwordLabel), 1);
    w->user = gtk_entry_new();
    w->password = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(w->password), FALSE);
    gtk_entry_set_input_purpose(GTK_ENTRY(w->password), GTK_INPUT_PURPOSE_PASSWORD);
    // Enter in either field activates the window's default widget, the logIn button, and so takes
    // the same path as a click.
    gtk_entry_set_activates_default(GTK_ENTRY(w->user), TRUE);
    gtk_entry_set_activates_default(GTK_ENTRY(w->password), TRUE);
    gtk_widget_set_hexpand(w->user, TRUE);
    gtk_grid_attach(GTK_GRID(grid), w->nameLabel, 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), w->user, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), w->passwordLabel, 0, 1, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), w->password, 1, 1, 1, 1);
    w->remember = gtk_check_button_new_with_label("");
    gtk_grid_attach(GTK_GRID(grid), w->remember, 1, 2, 1, 1);

    GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(buttons), 8);
    w->cancel = gtk_button_new_with_label("");
    w->logIn = gtk_button_new_with_label("");
    // The button must be allowed to be the default before gtk_window_set_default names it below.
    gtk_widget_set_can_default(w->logIn, TRUE);
    gtk_container_add(GTK_CONTAINER(buttons), w->cancel);
    gtk_container_add(GTK_CONTAINER(buttons), w->logIn);

    gtk_box_pack_start(GTK_BOX(rows), top, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(rows), grid, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(rows), buttons, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(w->window), rows);
    gtk_window_set_default(GTK_WINDOW(w->window), w->logIn);

    // The handlers carry a bare pointer and hold no reference to the panel, which is why the
    // destructor disconnects them by that pointer.
    g_signal_connect(w->cancel, "clicked", G_CALLBACK(+[](GtkButton*, CredentialPanel* p) { p->cancel(); }), this);
    g_signal_connect(w->logIn, "clicked", G_CALLBACK(+[](GtkButton*, CredentialPanel* p) { p->logIn(); }), this);
    g_signal_connect(w->window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, CredentialPanel* p) -> gboolean {
        p->cancel();
        // TRUE stops GTK's own answer to a close, which would destroy the window. runModal hides
        // it instead, so the panel can run again.
        return TRUE;
    }),
        this);
    // Only the contents are shown here; the window itself stays hidden until runModal presents it.
    gtk_widget_show_all(rows);
    // apply reads widgets_, so the move has to come first; in the other order apply would return
    // at once and the labels would stay empty.
    widgets_ = std::move(w);
    apply();
}

CredentialPanel::~CredentialPanel()
{
    if (!widgets_) return;
    // Matching on the data argument finds the handlers that carry this panel. They go before the
    // widgets do, so no signal sent during the teardown calls into a panel that is half gone.
    g_signal_handlers_disconnect_matched(widgets_->cancel, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    g_signal_handlers_disconnect_matched(widgets_->logIn, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    g_signal_handlers_disconnect_matched(widgets_->window, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    // The typed password leaves the entry's buffer before the widget goes.
    gtk_entry_set_text(GTK_ENTRY(widgets_->password), "");
    // Destroying takes down the widget tree and GTK's reference; the unref after it gives back the
    // one the constructor took.
    gtk_widget_destroy(widgets_->window);
    g_object_unref(widgets_->window);
}

bool CredentialPanel::hasWindow() const { return widgets_ != nullptr; }

// Copies every stored text to its widget, whichever setter called, so a new text needs a member
// and one line here. The fields and the check box are left out: a change of label must not
// overwrite what the user typed.
void CredentialPanel::apply()
{
    if (!widgets_) return;
    Widgets& w = *widgets_;
    gtk_window_set_title(GTK_WINDOW(w.window), title_.c_str());
    gtk_label_set_text(GTK_LABEL(w.message), message_.c_str());
    gtk_label_set_text(GTK_LABEL(w.detail), detail_.c_str());
    gtk_label_set_text(GTK_LABEL(w.nameLabel), nameLabel_.c_str());
    gtk_label_set_text(GTK_LABEL(w.passwordLabel), passwordLabel_.c_str());
    gtk_button_set_label(GTK_BUTTON(w.remember), rememberLabel_.c_str());
    gtk_button_set_label(GTK_BUTTON(w.cancel), cancelLabel_.c_str());
    gtk_button_set_label(GTK_BUTTON(w.logIn), logInLabel_.c_str());
}

void CredentialPanel::setTitle(const std::string& text)
{
    title_ = text;
    apply();
}

void CredentialPanel::setMessage(const std::string& text)
{
    message_ = text;
    apply();
}

void CredentialPanel::setDetail(const std::string& text)
{
    detail_ = text;
    apply();
}

void CredentialPanel::setLabels(const std::string& name, const std::string& password, const std::string& remember,
    const std::string& cancel, const std::string& logIn)
{
    nameLabel_ = name;
    passwordLabel_ = password;
    rememberLabel_ = remember;
    cancelLabel_ = cancel;
    logInLabel_ = logIn;
    apply();
}

// Once there are widgets the entry is the truth, since typing does not update user_. The member
// answers only for a panel without a window; password and remembers work the same way.
std::string CredentialPanel::user() const { return widgets_ ? gtk_entry_get_text(GTK_ENTRY(widgets_->user)) : user_; }

void CredentialPanel::setUser(const std::string& user)
{
    user_ = user;
    if (widgets_) gtk_entry_set_text(GTK_ENTRY(widgets_->user), user.c_str());
}

std::string CredentialPanel::password() const
{
    return widgets_ ? gtk_entry_get_text(GTK_ENTRY(widgets_->password)) : password_;
}

void CredentialPanel::setPassword(const std::string& password)
{
    password_ = password;
    if (widgets_) gtk_entry_set_text(GTK_ENTRY(widgets_->password), password.c_str());
}

bool CredentialPanel::remembers() const
{
    return widgets_ ? gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widgets_->remember)) : remembers_;
}

void CredentialPanel::setRemembers(bool remembers)
{
    remembers_ = remembers;
    if (widgets_) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widgets_->remember), remembers);
}

// Moves the focus at once if there is a window, and is remembered as well because runModal sets
// the focus again at each start.
void CredentialPanel::setPasswordTakesFocusFirst(bool first)
{
    passwordFirst_ = first;
    if (widgets_) gtk_window_set_focus(GTK_WINDOW(widgets_->window), first ? widgets_->password : widgets_->user);
}

// Blocks its caller while the run loop goes on in the modal mode. The answer travels through
// code_: a button, a close or a direct call reaches end, which stores the code and wakes the loop.
int CredentialPanel::runModal()
{
    // A call from inside a run is turned away with Cancel and leaves the outer run's state as it
    // was.
    if (running_) return Cancel;
    if (!widgets_) {
        // Without a display there is nobody to ask.
        log("Credential panel: no display, the panel answers Cancel");
        return Cancel;
    }
    // Code that runs inside the loop may drop the caller's last reference; this one keeps the
    // members valid up to the return.
    Ref<CredentialPanel> keep(this);
    running_ = true;
    // Negative means no answer yet. LogIn is 0 and Cancel is 1, so the tests for an answer must be
    // "code_ >= 0", not "code_ != 0".
    code_ = -1;
    if (widgets_) {
        gtk_window_set_focus(GTK_WINDOW(widgets_->window), passwordFirst_ ? widgets_->password : widgets_->user);
        gtk_window_present(GTK_WINDOW(widgets_->window));
    }
    RunLoop* loop = RunLoop::main();
    // Keeps the mode from being empty, and ends a pass when a button ends the run.
    auto wake = make<RunLoopSource>(0, [](RunLoopSource*) {});
    // Borrowed from the local wake, so it is cleared again before that reference ends.
    wakeSource_ = wake.get();
    loop->addSource(wake.get(), ModalPanelRunLoopMode);
    while (code_ < 0) {
        // The program ending under the panel ends the run as a cancel.
        Application* app = Application::sharedIfMade();
        // Asked before each pass, so a program that has already terminated never enters the loop.
        if (app && app->hasTerminated()) {
            code_ = Cancel;
            break;
        }
        loop->runModeBeforeDate(ModalPanelRunLoopMode, RunLoop::distantFuture());
    }
    // The source is registered for this run alone; left in the loop, one more would pile up with
    // every run.
    loop->removeSource(wake.get(), ModalPanelRunLoopMode);
    wake->invalidate();
    wakeSource_ = nullptr;
    // Hidden, not destroyed: the caller reads user, password and remembers from the widgets after
    // the return.
    if (widgets_) gtk_widget_hide(widgets_->window);
    running_ = false;
    return code_;
}

void CredentialPanel::logIn() { end(LogIn); }
void CredentialPanel::cancel() { end(Cancel); }

void CredentialPanel::end(int code)
{
    // Outside a run there is nothing to end, and within one the first answer stands: a cancel that
    // follows logIn before the loop has returned changes nothing.
    if (!running_ || code_ >= 0) return;
    code_ = code;
    if (wakeSource_) {
        // The signal marks the source as ready and the wake-up gets a sleeping loop to look at it;
        // runModal then finds code_ set and leaves its loop.
        wakeSource_->signal();
        RunLoop::main()->wakeUp();
    }
}

} // namespace plat
