// The print operation on the toolkit: GTK's print operation, its Unix print dialog for the panel
// (opened on GTK's "Print to File" printer and the file chosen for the job), and GTK's PDF export
// when there is no panel. The pages are drawn into the cairo_t GTK gives each page, through a
// graphics context whose device space is the paper's (points, origin at the lower left).
#include "platform/foundation/FilePath.h"
#include "platform/graphics/GraphicsContextCairo.h"
#include "platform/ui/PrintOperation.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"

#include <climits>
#include <gtk/gtkunixprint.h>
#include <memory>
#include <sys/stat.h>

namespace plat {

namespace {

// The name GTK's file backend gives its printer, in the language GTK speaks.
const char* filePrinterName() { return g_dgettext("gtk30", "Print to File"); }

// What the draw-page handler needs.
struct PageDrawing {
    PrintableView* view;
    Size paper;
    Rect imageable;
};

void drawPage(GtkPrintOperation*, GtkPrintContext* context, gint page, gpointer data)
{
    auto* drawing = static_cast<PageDrawing*>(data);
    cairo_t* cr = gtk_print_context_get_cairo_context(context);
    if (!cr || page < 0) return;
    // GTK's user space is the paper's in points, origin at the top left; ours has it at the
    // lower left: the flip, followed by whatever GTK's matrix does to reach the device.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const double h = drawing->paper.height;
    AffineTransform base { m.xx, m.yx, -m.xy, -m.yy, m.xy * h + m.x0, m.yy * h + m.y0 };
    Ref<GraphicsContext> graphics = createGraphicsContextWithCairo(cr, base);
    if (!graphics) return;
    graphics->saveGState();
    drawing->view->drawPage(size_t(page), *graphics, drawing->imageable);
    graphics->restoreGState();
}

template <class T> struct GObjectDeleter {
    void operator()(T* object) const
    {
        if (object) g_object_unref(object);
    }
};
template <class T> using GObjectPointer = std::unique_ptr<T, GObjectDeleter<T>>;

struct PaperDeleter {
    void operator()(GtkPaperSize* paper) const { gtk_paper_size_free(paper); }
};

std::string pathOfFileURI(const char* uri)
{
    if (!uri) return {};
    gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
    std::string answer = path ? path : "";
    g_free(path);
    return answer;
}

bool isNonEmptyFile(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

} // namespace

bool PrintOperation::runWithToolkit(size_t pages, Error* error)
{
    PageDrawing drawing { view_, paperSize(settings_), imageablePageBounds(settings_) };

    const std::string path = freeOutputPath();
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) {
        setError(error, Error(CocoaErrorDomain, FileWriteUnknownError, path + ": not printed: not a file name"));
        return false;
    }
    GObjectPointer<GtkPrintSettings> printSettings(gtk_print_settings_new());
    gtk_print_settings_set_printer(printSettings.get(), filePrinterName());
    gtk_print_settings_set(printSettings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    gtk_print_settings_set(printSettings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    g_free(uri);

    // The paper of our settings, and their margins (which the dialog shows; we draw the whole
    // paper ourselves and place the imageable area in it).
    std::unique_ptr<GtkPaperSize, PaperDeleter> paper(
        gtk_paper_size_new_custom("quor-paper", "Paper", drawing.paper.width, drawing.paper.height, GTK_UNIT_POINTS));
    GObjectPointer<GtkPageSetup> pageSetup(gtk_page_setup_new());
    gtk_page_setup_set_orientation(pageSetup.get(), GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_paper_size(pageSetup.get(), paper.get());
    const Rect& area = drawing.imageable;
    gtk_page_setup_set_left_margin(pageSetup.get(), area.minX(), GTK_UNIT_POINTS);
    gtk_page_setup_set_bottom_margin(pageSetup.get(), area.minY(), GTK_UNIT_POINTS);
    gtk_page_setup_set_right_margin(pageSetup.get(), drawing.paper.width - area.maxX(), GTK_UNIT_POINTS);
    gtk_page_setup_set_top_margin(pageSetup.get(), drawing.paper.height - area.maxY(), GTK_UNIT_POINTS);
    gtk_print_settings_set_paper_size(printSettings.get(), paper.get());

    GObjectPointer<GtkPrintOperation> operation(gtk_print_operation_new());
    GtkPrintOperation* op = operation.get();
    gtk_print_operation_set_print_settings(op, printSettings.get());
    gtk_print_operation_set_default_page_setup(op, pageSetup.get());
    gtk_print_operation_set_n_pages(op, int(pages));
    gtk_print_operation_set_use_full_page(op, TRUE);
    gtk_print_operation_set_unit(op, GTK_UNIT_POINTS);
    gtk_print_operation_set_allow_async(op, FALSE);
    gtk_print_operation_set_show_progress(op, showsProgressPanel_);
    gtk_print_operation_set_job_name(op, jobTitle_.empty() ? "Untitled" : jobTitle_.c_str());
    g_signal_connect(op, "draw-page", G_CALLBACK(drawPage), &drawing);

    GtkWindow* parent = nullptr;
    if (Window* owner = window())
        if (GtkWidget* widget = ui::toolkitWidgetOf(owner)) parent = GTK_WINDOW(widget);
    // Without the panel the PDF is exported: GTK's printer search passes over virtual printers,
    // so the file printer can only be reached through the dialog. Export writes the same PDF
    // (GTK's Cairo PDF surface) to the same file.
    if (!showsPrintPanel_) gtk_print_operation_set_export_filename(op, path.c_str());
    GError* failure = nullptr;
    GtkPrintOperationResult result = gtk_print_operation_run(op,
        showsPrintPanel_ ? GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG : GTK_PRINT_OPERATION_ACTION_EXPORT, parent,
        &failure);
    g_signal_handlers_disconnect_by_data(op, &drawing);

    if (result == GTK_PRINT_OPERATION_RESULT_ERROR || failure) {
        std::string reason = failure && failure->message ? failure->message : "the print job failed";
        if (failure) g_error_free(failure);
        setError(error, Error(CocoaErrorDomain, FileWriteUnknownError, "not printed: " + reason));
        return false;
    }
    if (result == GTK_PRINT_OPERATION_RESULT_CANCEL) {
        setError(error, Error(CocoaErrorDomain, UserCancelledError, "not printed"));
        return false;
    }
    if (result != GTK_PRINT_OPERATION_RESULT_APPLY) {
        setError(error, Error(CocoaErrorDomain, FileWriteUnknownError, "not printed: the print job did not finish"));
        return false;
    }
    // The printer and file the run used (the dialog may have changed them). GTK reports some
    // failures of the file printer (a folder that cannot be written) only by the file's absence.
    GtkPrintSettings* used = gtk_print_operation_get_print_settings(op);
    const char* printer = used ? gtk_print_settings_get_printer(used) : nullptr;
    if (!showsPrintPanel_) {
        if (!isNonEmptyFile(path)) {
            setError(error,
                Error(CocoaErrorDomain, FileWriteUnknownError, path + ": not printed: the file was not written"));
            return false;
        }
        outputPath_ = path;
    } else if (printer && g_strcmp0(printer, filePrinterName()) == 0) {
        std::string written = pathOfFileURI(gtk_print_settings_get(used, GTK_PRINT_SETTINGS_OUTPUT_URI));
        if (written.empty()) written = path;
        if (!isNonEmptyFile(written)) {
            setError(error,
                Error(CocoaErrorDomain, FileWriteUnknownError, written + ": not printed: the file was not written"));
            return false;
        }
        outputPath_ = written;
    }
    return true;
}

} // namespace plat
