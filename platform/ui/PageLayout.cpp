// The page-setup dialog on GTK's Unix page-setup dialog (the dialog gtk_print_run_page_setup_dialog
// shows), run as a sheet so that its answer reaches us from the run loop and OK is told from
// Cancel.
#include "platform/ui/PageLayout.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/ui/PrintOperation.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"

#include <cmath>
#include <gtk/gtkunixprint.h>

namespace plat {

QUOR_DEFINE_CLASS(PageLayout, "NSPageLayout")

namespace {

// Gives the fallback for a missing key, for a value that is neither an integer nor a real, and for
// an infinity or NaN. A number stored as a string therefore counts as missing.
double numberOr(const Dictionary& settings, const char* key, double fallback)
{
    const Value* value = settings.find(key);
    if (!value || !(value->kind() == Value::Kind::Integer || value->kind() == Value::Kind::Real)) return fallback;
    const double number = value->asDouble();
    return std::isfinite(number) ? number : fallback;
}

// The dialog's starting page: the settings' paper (as the print operation reads it), their
// orientation and margins.
GtkPageSetup* pageSetupFromSettings(const Dictionary& settings)
{
    const Size paper = PrintOperation::paperSize(settings);
    const Rect area = PrintOperation::imageablePageBounds(settings);
    // Any value but 1 counts as portrait. A landscape page of 792 by 612 points becomes width 612
    // and height 792 below, the upright form GTK expects of a paper size.
    const bool landscape = numberOr(settings, "NSOrientation", 0) == 1;
    // The toolkit's paper is upright; a landscape page's paper is the same sheet turned.
    const double width = landscape ? paper.height : paper.width;
    const double height = landscape ? paper.width : paper.height;
    GtkPaperSize* size = nullptr;
    const Value* name = settings.find("NSPaperName");
    if (name && name->isString() && !name->asString().empty()) {
        // The name is used only if both its sides come within one point of the stored size;
        // otherwise the numbers win. A sheet of 595.3 by 841.9 points matches a stored 595 by 842,
        // but not 612 by 792. A name that does not match is freed here, since size takes over only
        // a matching one.
        GtkPaperSize* named = gtk_paper_size_new(name->asString().c_str());
        if (std::fabs(gtk_paper_size_get_width(named, GTK_UNIT_POINTS) - width) < 1
            && std::fabs(gtk_paper_size_get_height(named, GTK_UNIT_POINTS) - height) < 1)
            size = named;
        else
            gtk_paper_size_free(named);
    }
    if (!size) size = gtk_paper_size_new_custom("quor-paper", "Paper", width, height, GTK_UNIT_POINTS);
    // The caller owns the returned setup and must unref it.
    GtkPageSetup* setup = gtk_page_setup_new();
    gtk_page_setup_set_paper_size(setup, size);
    // The setup keeps a copy of its own, so this one is freed whether it was named or custom.
    gtk_paper_size_free(size);
    gtk_page_setup_set_orientation(setup, landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT);
    // Margins are measured on the page as it lies, from paper and not from the swapped width and
    // height. The origin is the lower left corner, so minY is the bottom margin. On a page 792
    // wide, an area from 36 to 756 leaves 36 on the left and 792 - 756 = 36 on the right.
    gtk_page_setup_set_left_margin(setup, area.minX(), GTK_UNIT_POINTS);
    gtk_page_setup_set_bottom_margin(setup, area.minY(), GTK_UNIT_POINTS);
    gtk_page_setup_set_right_margin(setup, paper.width - area.maxX(), GTK_UNIT_POINTS);
    gtk_page_setup_set_top_margin(setup, paper.height - area.maxY(), GTK_UNIT_POINTS);
    return setup;
}

void applyPageSetup(GtkPageSetup* setup, Dictionary& settings)
{
    // Both landscape directions are stored as 1, so the settings do not keep which way the sheet
    // was turned.
    const bool landscape = gtk_page_setup_get_orientation(setup) == GTK_PAGE_ORIENTATION_LANDSCAPE
        || gtk_page_setup_get_orientation(setup) == GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE;
    // This size belongs to the setup and must not be freed here.
    GtkPaperSize* size = gtk_page_setup_get_paper_size(setup);
    // A custom size has no standard name, so an earlier name is removed instead of being left to
    // describe a sheet the user no longer has.
    if (const char* name = size ? gtk_paper_size_get_name(size) : nullptr; name && !gtk_paper_size_is_custom(size))
        settings.set("NSPaperName", Value(std::string(name)));
    else
        settings.remove("NSPaperName");
    // The page as it lies: a landscape page is wider than high.
    settings.set("NSPaperSizeWidth", Value(gtk_page_setup_get_page_width(setup, GTK_UNIT_POINTS)));
    settings.set("NSPaperSizeHeight", Value(gtk_page_setup_get_page_height(setup, GTK_UNIT_POINTS)));
    settings.set("NSOrientation", Value(int64_t(landscape ? 1 : 0)));
    settings.set("NSLeftMargin", Value(gtk_page_setup_get_left_margin(setup, GTK_UNIT_POINTS)));
    settings.set("NSRightMargin", Value(gtk_page_setup_get_right_margin(setup, GTK_UNIT_POINTS)));
    settings.set("NSTopMargin", Value(gtk_page_setup_get_top_margin(setup, GTK_UNIT_POINTS)));
    settings.set("NSBottomMargin", Value(gtk_page_setup_get_bottom_margin(setup, GTK_UNIT_POINTS)));
}

} // namespace

// Exists exactly as long as a sheet is up: a non-null run_ is what isRunning and the one-run rule
// test.
struct PageLayout::Run {
    GtkWidget* dialog = nullptr; // a reference held
    std::function<void(int)> finished;
};

struct PageLayoutToolkit {
    static void response(GtkDialog*, gint id, gpointer data)
    {
        // finish destroys the run, and with it the reference that kept the panel alive. This one
        // holds the panel until finish has returned.
        Ref<PageLayout> panel(static_cast<PageLayout*>(data));
        panel->finish(id == GTK_RESPONSE_OK ? PageLayout::OKButton : PageLayout::CancelButton);
    }

    // Reached when the dialog goes away without a response, for instance along with its parent
    // window. The run then ends as Cancel.
    static void destroyed(GtkWidget*, gpointer data)
    {
        Ref<PageLayout> panel(static_cast<PageLayout*>(data));
        panel->finish(PageLayout::CancelButton);
    }
};

Ref<PageLayout> PageLayout::pageLayout() { return make<PageLayout>(); }

PageLayout::PageLayout() = default;

PageLayout::~PageLayout()
{
    if (run_) {
        run_->finished = nullptr;
        finish(CancelButton);
    }
}

void PageLayout::finish(int response)
{
    if (!run_) return;
    // Taking the run out first makes a second call return at once, and lets a new sheet begin from
    // here on. It also breaks the cycle in which the panel owns a run whose closure holds the
    // panel.
    std::unique_ptr<Run> run = std::move(run_);
    // The setup is the dialog's own, so it is read before the dialog is destroyed.
    if (response == OKButton)
        if (GtkPageSetup* setup = gtk_page_setup_unix_dialog_get_page_setup(GTK_PAGE_SETUP_UNIX_DIALOG(run->dialog)))
            applyPageSetup(setup, settings_);
    // Disconnected before the destroy below, which would otherwise call back into destroyed.
    g_signal_handlers_disconnect_by_data(run->dialog, this);
    gtk_widget_destroy(run->dialog);
    g_object_unref(run->dialog);
    if (run->finished) run->finished(response);
}

void PageLayout::beginSheetModalForWindow(Window* window, std::function<void(int)> completion)
{
    QUOR_ASSERT_MAIN_THREAD("PageLayout");
    Ref<PageLayout> keep(this);
    // The completion is queued on the main run loop, so it does not run inside this call or inside
    // a GTK signal handler. An empty completion is allowed.
    auto report = [completion = std::move(completion)](int response) {
        if (!completion) return;
        RunLoop::main()->performBlock([completion, response] { completion(response); }, { CommonRunLoopModes });
    };
    // A second request hears Cancel itself and leaves the sheet already showing untouched.
    if (run_ || !toolkitIsRunning()) {
        report(CancelButton);
        return;
    }
    GtkWindow* owner = nullptr;
    if (GtkWidget* widget = window ? ui::toolkitWidgetOf(window) : nullptr) owner = GTK_WINDOW(widget);
    GtkWidget* dialog = gtk_page_setup_unix_dialog_new("Page Setup", owner);
    // Our own reference keeps the pointer valid even if GTK destroys the dialog first; finish
    // gives it back.
    g_object_ref_sink(dialog);
    GtkPageSetup* setup = pageSetupFromSettings(settings_);
    gtk_page_setup_unix_dialog_set_page_setup(GTK_PAGE_SETUP_UNIX_DIALOG(dialog), setup);
    g_object_unref(setup);
    auto run = std::make_unique<Run>();
    run->dialog = dialog;
    // The panel stays alive while its sheet is up.
    run->finished = [report, keep](int response) { report(response); };
    g_signal_connect(dialog, "response", G_CALLBACK(PageLayoutToolkit::response), this);
    g_signal_connect(dialog, "destroy", G_CALLBACK(PageLayoutToolkit::destroyed), this);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (owner) gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    // Set before the dialog is presented, since finish ignores an answer that finds no run.
    run_ = std::move(run);
    gtk_window_present(GTK_WINDOW(dialog));
}

} // namespace plat
