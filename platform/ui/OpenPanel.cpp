// The open panel on GTK's file chooser dialog. The accessory's window is made for each run and
// given up at its end, so the accessory view is free again between runs.
#include "platform/ui/OpenPanel.h"

#include "platform/foundation/FilePath.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/RunLoopSource.h"
#include "platform/foundation/Thread.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Application.h"
#include "platform/ui/MenuBar.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cctype>

namespace plat {

QUOR_DEFINE_CLASS(OpenPanel, "NSOpenPanel")

namespace {

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The extensions a filter lets through, lower case, without dots.
struct Extensions {
    std::vector<std::string> list;
};

gboolean matchesExtension(const GtkFileFilterInfo* info, gpointer data)
{
    const auto* extensions = static_cast<const Extensions*>(data);
    const char* name = info->filename ? info->filename : info->display_name;
    if (!name) return FALSE;
    const std::string extension = lowered(filepath::extension(name));
    if (extension.empty()) return FALSE;
    return std::find(extensions->list.begin(), extensions->list.end(), extension) != extensions->list.end();
}

std::string homeFolder()
{
    const char* home = g_get_home_dir();
    return home ? home : "/";
}

} // namespace

// One run: the chooser, the accessory's window and the drawing area that shows it, and what to
// do with the answer.
struct OpenPanel::Run {
    GtkWidget* dialog = nullptr; // a reference held
    GtkWidget* area = nullptr; // owned by the dialog
    Ref<Window> host;
    guint tick = 0;
    std::function<void(int)> finished;
};

// The toolkit's signals, each with the panel as its data.
struct OpenPanelToolkit {
    static void response(GtkDialog* dialog, gint id, gpointer data)
    {
        Ref<OpenPanel> panel(static_cast<OpenPanel*>(data));
        if (id == GTK_RESPONSE_ACCEPT && !choosesExisting(GTK_FILE_CHOOSER(dialog), panel->choosesFolders())) {
            // The chooser takes a typed name of nothing (or of the other kind) as an answer; the
            // panel asks for an existing item, so it stays up.
            gdk_display_beep(gtk_widget_get_display(GTK_WIDGET(dialog)));
            return;
        }
        panel->finish(id == GTK_RESPONSE_ACCEPT ? OpenPanel::OKButton : OpenPanel::CancelButton);
    }

    static bool choosesExisting(GtkFileChooser* chooser, bool folder)
    {
        gchar* chosen = gtk_file_chooser_get_filename(chooser);
        const bool exists = chosen && g_file_test(chosen, G_FILE_TEST_EXISTS)
            && bool(g_file_test(chosen, G_FILE_TEST_IS_DIR)) == folder;
        g_free(chosen);
        return exists;
    }

    // The chooser went without answering (its parent window was destroyed): a cancellation.
    static void destroyed(GtkWidget*, gpointer data)
    {
        Ref<OpenPanel> panel(static_cast<OpenPanel*>(data));
        panel->finish(OpenPanel::CancelButton);
    }

    static Window* host(gpointer data)
    {
        auto* panel = static_cast<OpenPanel*>(data);
        return panel->run_ ? panel->run_->host.get() : nullptr;
    }

    static gboolean draw(GtkWidget*, cairo_t* cr, gpointer data)
    {
        Window* window = host(data);
        if (!window) return FALSE;
        Ref<Window> keep(window);
        window->displayIfNeeded();
        return ui::drawWindowContent(window, cr);
    }

    // Pointer input over the accessory reaches its window as if it had landed there: the
    // window's own handlers read the position relative to the area, which is the window's
    // content.
    static gboolean forward(GtkWidget* area, GdkEvent* event, gpointer data)
    {
        Window* window = host(data);
        GtkWidget* top = window ? ui::toolkitWidgetOf(window) : nullptr;
        if (!top) return FALSE;
        Ref<Window> keep(window);
        gtk_widget_event(top, event);
        gtk_widget_queue_draw(area);
        return TRUE;
    }

    // What the accessory's views invalidate is shown at the next frame.
    static gboolean tick(GtkWidget* area, GdkFrameClock*, gpointer data)
    {
        if (Window* window = host(data); window && window->viewsNeedDisplay()) gtk_widget_queue_draw(area);
        return G_SOURCE_CONTINUE;
    }
};

Ref<OpenPanel> OpenPanel::openPanel() { return make<OpenPanel>(); }

OpenPanel::OpenPanel() = default;

OpenPanel::~OpenPanel()
{
    // Runs keep their panel alive; this is for a chooser left by a failed start.
    if (run_) {
        run_->finished = nullptr;
        finish(CancelButton);
    }
}

void OpenPanel::setAllowedFileTypes(std::optional<std::vector<std::string>> types)
{
    allowedFileTypes_ = std::move(types);
}

void OpenPanel::setAccessoryView(View* view) { accessoryView_ = view; }

bool OpenPanel::start(Window* parent, std::function<void(int)> finished)
{
    QUOR_ASSERT_MAIN_THREAD("OpenPanel");
    urls_.clear();
    if (running_ || !toolkitIsRunning()) return false;
    GtkWindow* owner = nullptr;
    if (GtkWidget* widget = parent ? ui::toolkitWidgetOf(parent) : nullptr) owner = GTK_WINDOW(widget);
    const bool folders = choosesFolders();
    GtkWidget* dialog
        = gtk_file_chooser_dialog_new(title_.empty() ? (folders ? "Choose Folder" : "Open") : title_.c_str(), owner,
            folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
            GTK_RESPONSE_CANCEL, folders ? "_Choose" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    if (!dialog) return false;
    g_object_ref_sink(dialog);
    auto run = std::make_unique<Run>();
    run->dialog = dialog;
    run->finished = std::move(finished);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

    if (!folders && allowedFileTypes_ && !allowedFileTypes_->empty()) {
        auto* extensions = new Extensions;
        std::string name;
        for (const std::string& type : *allowedFileTypes_) {
            std::string extension = lowered(type);
            if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
            if (extension.empty()
                || std::find(extensions->list.begin(), extensions->list.end(), extension) != extensions->list.end())
                continue;
            name += (name.empty() ? "*." : ", *.") + extension;
            extensions->list.push_back(std::move(extension));
        }
        // A list of nothing but empty names is no list: every file.
        if (extensions->list.empty()) {
            delete extensions;
        } else {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, name.c_str());
            gtk_file_filter_add_custom(filter,
                GtkFileFilterFlags(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME), matchesExtension,
                extensions, [](gpointer p) { delete static_cast<Extensions*>(p); });
            gtk_file_chooser_add_filter(chooser, filter);
            gtk_file_chooser_set_filter(chooser, filter);
        }
    }

    // The folder is ours to decide on every run, whatever the chooser remembers.
    const std::string folder = directory_.empty() ? homeFolder() : directory_;
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    // A name of the folder (never a path that leads elsewhere) is selected when it is there.
    if (!selectedFileName_.empty() && selectedFileName_.find('/') == std::string::npos && selectedFileName_ != "."
        && selectedFileName_ != "..") {
        const std::string selected = filepath::appending(folder, selectedFileName_);
        if (g_file_test(selected.c_str(), G_FILE_TEST_EXISTS))
            gtk_file_chooser_select_filename(chooser, selected.c_str());
    }

    if (View* view = accessoryView_.get()) {
        const Rect frame = view->frame();
        const double width = ui::finite(frame.size.width) ? std::clamp(frame.size.width, 0.0, 4000.0) : 0;
        const double height = ui::finite(frame.size.height) ? std::clamp(frame.size.height, 0.0, 4000.0) : 0;
        if (width >= 1 && height >= 1) run->host = Window::create(Rect(0, 0, width, height), WindowStyle::Borderless);
        if (run->host) {
            run->host->setContentView(view);
            run->host->display();
            run->area = gtk_drawing_area_new();
            gtk_widget_set_size_request(run->area, int(width), int(height));
            gtk_widget_set_app_paintable(run->area, TRUE);
            gtk_widget_set_halign(run->area, GTK_ALIGN_START);
            gtk_widget_set_valign(run->area, GTK_ALIGN_START);
            gtk_widget_add_events(
                run->area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK);
            g_signal_connect(run->area, "draw", G_CALLBACK(OpenPanelToolkit::draw), this);
            for (const char* signal :
                { "button-press-event", "button-release-event", "motion-notify-event", "scroll-event" })
                g_signal_connect(run->area, signal, G_CALLBACK(OpenPanelToolkit::forward), this);
            run->tick = gtk_widget_add_tick_callback(run->area, OpenPanelToolkit::tick, this, nullptr);
            gtk_widget_show(run->area);
            gtk_file_chooser_set_extra_widget(chooser, run->area);
        }
    }

    g_signal_connect(dialog, "response", G_CALLBACK(OpenPanelToolkit::response), this);
    g_signal_connect(dialog, "destroy", G_CALLBACK(OpenPanelToolkit::destroyed), this);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (owner) gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    run_ = std::move(run);
    running_ = true;
    gtk_window_present(GTK_WINDOW(dialog));
    return true;
}

void OpenPanel::finish(int response)
{
    if (!run_) return;
    std::unique_ptr<Run> run = std::move(run_);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(run->dialog);
    if (response == OKButton) {
        gchar* chosen = gtk_file_chooser_get_filename(chooser);
        if (chosen) {
            urls_.push_back(chosen);
            directory_ = filepath::parent(chosen);
            g_free(chosen);
        }
        if (urls_.empty()) response = CancelButton;
    }
    g_signal_handlers_disconnect_by_data(run->dialog, this);
    if (run->area) {
        g_signal_handlers_disconnect_by_data(run->area, this);
        gtk_widget_remove_tick_callback(run->area, run->tick);
    }
    gtk_widget_destroy(run->dialog);
    g_object_unref(run->dialog);
    // The accessory leaves its window, which goes with the run.
    if (run->host) run->host->setContentView(nullptr);
    running_ = false;
    if (run->finished) run->finished(response);
}

int OpenPanel::runModal()
{
    if (!toolkitIsRunning()) {
        static bool told = false;
        if (!told) log("Open panel: no display, the panel answers Cancel");
        told = true;
        return CancelButton;
    }
    int code = -1;
    RunLoop* loop = RunLoop::main();
    if (!start(nullptr, [&code](int response) {
            code = response;
            // A block performed makes the modal turn below return.
            RunLoop::main()->performBlock([] {}, { CommonRunLoopModes });
        }))
        return CancelButton;
    Ref<OpenPanel> keep(this);
    auto keepAlive = make<RunLoopSource>(0, [](RunLoopSource*) {});
    loop->addSource(keepAlive.get(), ModalPanelRunLoopMode);
    while (code < 0) {
        Application* app = Application::sharedIfMade();
        if (app && app->hasTerminated()) {
            finish(CancelButton);
            break;
        }
        loop->runModeBeforeDate(ModalPanelRunLoopMode, RunLoop::distantFuture());
    }
    loop->removeSource(keepAlive.get(), ModalPanelRunLoopMode);
    keepAlive->invalidate();
    return code == OKButton ? OKButton : CancelButton;
}

void OpenPanel::beginSheetModalForWindow(Window* window, std::function<void(int)> completion)
{
    Ref<OpenPanel> keep(this);
    auto report = [completion = std::move(completion)](int response) {
        if (!completion) return;
        // The answer reaches the caller from the run loop, outside the toolkit's signal.
        RunLoop::main()->performBlock([completion, response] { completion(response); }, { CommonRunLoopModes });
    };
    // The panel stays alive while its sheet is up.
    if (!start(window, [report, keep](int response) { report(response); })) report(CancelButton);
}

} // namespace plat
