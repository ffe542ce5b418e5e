// The find panel's window: a GTK 3 window of fields and buttons whose changes go to the shared
// strings and whose buttons call the target view.
#include "platform/ui/FindPanel.h"

#include "platform/foundation/Thread.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolkit.h"

#include <gtk/gtk.h>

namespace plat {

// Pairs the panel's strings with their GTK widgets. The widget pointers stay null until orderFront
// first builds the window, so the setters check them and otherwise only store the value. The child
// widgets have no reference of their own here; they live as long as the window that contains them.
struct FindPanel::Private {
    GtkWidget* window = nullptr; // a reference held
    GtkWidget* findEntry = nullptr;
    GtkWidget* replaceEntry = nullptr;
    GtkWidget* ignoreCase = nullptr;
    GtkWidget* status = nullptr;
    // Weak, so the panel doesn't keep a text view alive after its owners let it go.
    WeakRef<TextView> target;
    // True while a setter writes to a widget. That write emits the widget's change signal, whose
    // handler calls the same setter again; the flag stops the nested call from writing a second
    // time.
    bool updatingFields = false;
};

FindPanel& FindPanel::shared()
{
    // Allocated once and never deleted; the deleted destructor rules out a plain static object
    // here.
    static FindPanel* panel = new FindPanel;
    return *panel;
}

FindPanel::FindPanel()
    : d_(std::make_unique<Private>())
{
}

// Runs both for callers and for typing, through entryChanged. With "cat" from a caller, find_ is
// stored, the entry is written, and the nested call stores "cat" again but skips the entry. After
// typing, the entry already holds the text, and GTK leaves an entry alone when the text is equal,
// so the cursor stays put.
void FindPanel::setFindString(std::string text)
{
    find_ = std::move(text);
    if (d_->findEntry && !d_->updatingFields) {
        d_->updatingFields = true;
        gtk_entry_set_text(GTK_ENTRY(d_->findEntry), find_.c_str());
        d_->updatingFields = false;
    }
}

void FindPanel::setReplaceString(std::string text)
{
    replace_ = std::move(text);
    if (d_->replaceEntry && !d_->updatingFields) {
        d_->updatingFields = true;
        gtk_entry_set_text(GTK_ENTRY(d_->replaceEntry), replace_.c_str());
        d_->updatingFields = false;
    }
}

void FindPanel::setIgnoresCase(bool flag)
{
    ignoreCase_ = flag;
    if (d_->ignoreCase && !d_->updatingFields) {
        d_->updatingFields = true;
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(d_->ignoreCase), flag);
        d_->updatingFields = false;
    }
}

void FindPanel::setStatus(std::string text)
{
    // Stored even without a label; orderFront creates the label from this string.
    status_ = std::move(text);
    if (d_->status) gtk_label_set_text(GTK_LABEL(d_->status), status_.c_str());
}

TextView* FindPanel::target() const { return d_->target.get(); }

void FindPanel::act(int64_t tag)
{
    // The strong reference keeps the view alive until the action returns, even if the action drops
    // other references to it.
    if (Ref<TextView> view = d_->target.get()) view->performFindPanelAction(tag);
}

void FindPanel::findNext() { act(TextView::FindPanelActionNext); }
void FindPanel::findPrevious() { act(TextView::FindPanelActionPrevious); }
void FindPanel::replaceAll() { act(TextView::FindPanelActionReplaceAll); }

namespace {

// What the window's controls call.
void entryChanged(GtkEditable* editable, gpointer which)
{
    FindPanel& panel = FindPanel::shared();
    // Copied because GTK owns the returned text and the setter may write to the same entry.
    const std::string text = gtk_entry_get_text(GTK_ENTRY(editable));
    if (GPOINTER_TO_INT(which) == 0)
        panel.setFindString(text);
    else
        panel.setReplaceString(text);
}

void ignoreCaseToggled(GtkToggleButton* button, gpointer)
{
    FindPanel::shared().setIgnoresCase(gtk_toggle_button_get_active(button));
}

void buttonClicked(GtkButton*, gpointer which)
{
    FindPanel& panel = FindPanel::shared();
    // The numbers are those given to g_signal_connect in orderFront: 0 for Next, 1 for Previous,
    // and 2, which lands in the default case, for Replace All.
    switch (GPOINTER_TO_INT(which)) {
    case 0:
        panel.findNext();
        break;
    case 1:
        panel.findPrevious();
        break;
    default:
        panel.replaceAll();
        break;
    }
}

// Return in the find field finds the next match.
void findActivated(GtkEntry*, gpointer) { FindPanel::shared().findNext(); }

} // namespace

void FindPanel::orderFront(TextView* target)
{
    QUOR_ASSERT_MAIN_THREAD("FindPanel");
    // Set before the toolkit check, so the find actions reach this view even when no window can be
    // made.
    d_->target = target;
    if (!toolkitIsRunning()) return;
    if (!d_->window) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        // GTK holds its own reference to a toplevel; this extra one keeps the stored pointer
        // valid.
        g_object_ref_sink(window);
        gtk_window_set_title(GTK_WINDOW(window), "Find");
        gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_UTILITY);
        gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
        // Closing hides it: the strings and the window stay for the next time.
        g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), nullptr);

        GtkWidget* grid = gtk_grid_new();
        gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
        gtk_grid_set_column_spacing(GTK_GRID(grid), 8);
        gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
        gtk_container_add(GTK_CONTAINER(window), grid);

        auto label = [](const char* text) {
            GtkWidget* l = gtk_label_new(text);
            gtk_widget_set_halign(l, GTK_ALIGN_END);
            return l;
        };
        d_->findEntry = gtk_entry_new();
        d_->replaceEntry = gtk_entry_new();
        gtk_widget_set_hexpand(d_->findEntry, TRUE);
        // The numbers are column, row, width and height. Labels take column 0 and the entries span
        // columns 1 to 3, which leaves one column for each of the three buttons in row 3.
        gtk_grid_attach(GTK_GRID(grid), label("Find:"), 0, 0, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), d_->findEntry, 1, 0, 3, 1);
        gtk_grid_attach(GTK_GRID(grid), label("Replace with:"), 0, 1, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), d_->replaceEntry, 1, 1, 3, 1);
        d_->ignoreCase = gtk_check_button_new_with_label("Ignore case");
        gtk_grid_attach(GTK_GRID(grid), d_->ignoreCase, 1, 2, 3, 1);
        GtkWidget* replaceAll = gtk_button_new_with_label("Replace All");
        GtkWidget* previous = gtk_button_new_with_label("Previous");
        GtkWidget* next = gtk_button_new_with_label("Next");
        gtk_grid_attach(GTK_GRID(grid), replaceAll, 1, 3, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), previous, 2, 3, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), next, 3, 3, 1, 1);
        d_->status = gtk_label_new(status_.c_str());
        gtk_widget_set_halign(d_->status, GTK_ALIGN_START);
        gtk_grid_attach(GTK_GRID(grid), d_->status, 0, 4, 4, 1);

        g_signal_connect(d_->findEntry, "changed", G_CALLBACK(entryChanged), GINT_TO_POINTER(0));
        g_signal_connect(d_->replaceEntry, "changed", G_CALLBACK(entryChanged), GINT_TO_POINTER(1));
        g_signal_connect(d_->findEntry, "activate", G_CALLBACK(findActivated), nullptr);
        g_signal_connect(d_->ignoreCase, "toggled", G_CALLBACK(ignoreCaseToggled), nullptr);
        g_signal_connect(next, "clicked", G_CALLBACK(buttonClicked), GINT_TO_POINTER(0));
        g_signal_connect(previous, "clicked", G_CALLBACK(buttonClicked), GINT_TO_POINTER(1));
        g_signal_connect(replaceAll, "clicked", G_CALLBACK(buttonClicked), GINT_TO_POINTER(2));
        d_->window = window;
        // Strings and the case flag may have been set before the window existed, so they are
        // copied into the new widgets here; the widget pointers must already be assigned.
        setFindString(find_);
        setReplaceString(replace_);
        setIgnoresCase(ignoreCase_);
    }
    gtk_widget_show_all(d_->window);
    gtk_window_present(GTK_WINDOW(d_->window));
    // By default GTK selects an entry's text when it takes focus this way, so typing replaces the
    // previous search string.
    gtk_widget_grab_focus(d_->findEntry);
}

void FindPanel::close()
{
    // The target is kept too, so findNext still works on it after closing.
    if (d_->window) gtk_widget_hide(d_->window);
}

bool FindPanel::isVisible() const { return d_->window && gtk_widget_get_visible(d_->window); }

void* FindPanel::toolkitWindowForTesting() const { return d_->window; }

} // namespace plat
