/*
 * Prints a view's pages, either through the toolkit or straight into a PDF file with Cairo.
 * runOperation prepares the view, has it count its pages for the imageable area, and only then
 * picks runWithToolkit or runWithCairo. Paper and margins are read from the settings with a
 * default for each unusable value. The panel runner and destination folder are shared by all
 * operations, while title, settings and output path belong to each one.
 */
#include "platform/ui/PrintOperation.h"

#include "platform/foundation/FilePath.h"
#include "platform/graphics/PDFContext.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"

#include <climits>
#include <cmath>
#include <glib.h>
#include <sys/stat.h>

namespace plat {

QUOR_DEFINE_CLASS(PrintOperation, "NSPrintOperation")

namespace {

PrintOperation::PrintPanelRunner& panelRunner()
{
    // Made on first use and empty until a runner is set; runWithCairo treats an empty runner as a
    // cancelled panel.
    static PrintOperation::PrintPanelRunner runner;
    return runner;
}

std::string& destinationFolderSetting()
{
    static std::string folder;
    return folder;
}

double number(const Dictionary& settings, const char* key, double absent)
{
    const Value* value = settings.find(key);
    if (!value || !value->isNumber()) return absent;
    double n = value->asDouble();
    // Negative, infinite and NaN values count as absent. Zero passes, so a margin of 0 is
    // honoured, while paperSize rejects a zero side itself.
    return std::isfinite(n) && n >= 0 ? n : absent;
}

bool exists(const std::string& path)
{
    struct stat st { };
    // lstat does not follow links, so a link whose target is gone still counts as a taken name.
    return ::lstat(path.c_str(), &st) == 0;
}

// The job title as a file name: it comes from a document's name, so nothing in it may lead the
// file into another folder. (A copy made here rather than a parameter taken by value and returned:
// GCC 12 falsely reports an overlapping copy, -Wrestrict, in the move out of such a parameter.)
std::string fileNameForTitle(const std::string& title)
{
    if (title.empty() || title == "." || title == "..") return "Untitled";
    std::string name = title;
    // "Q1/Q2" becomes "Q1-Q2". A NUL is replaced too, as it would cut the path short in C calls.
    for (char& c : name)
        if (c == '/' || c == '\0') c = '-';
    return name;
}

} // namespace

Ref<PrintOperation> PrintOperation::printOperationWithView(PrintableView& view, const Dictionary& settings)
{
    auto operation = make<PrintOperation>();
    operation->view_ = &view;
    operation->settings_ = settings;
    return operation;
}

void PrintOperation::setPrintPanelRunner(PrintPanelRunner runner) { panelRunner() = std::move(runner); }
void PrintOperation::setDestinationFolder(std::string folder) { destinationFolderSetting() = std::move(folder); }

std::string PrintOperation::destinationFolder()
{
    if (!destinationFolderSetting().empty()) return destinationFolderSetting();
    // GLib answers null when the user has no documents folder set up; the home folder is used
    // then.
    if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)) return documents;
    return g_get_home_dir();
}

Size PrintOperation::paperSize(const Dictionary& settings)
{
    Size paper { number(settings, "NSPaperSizeWidth", 612), number(settings, "NSPaperSizeHeight", 792) };
    // One bad side discards both, so a width of 0 with a height of 500 gives 612 by 792, not a mix
    // of the two.
    if (paper.width <= 0 || paper.height <= 0 || paper.width > 14400 || paper.height > 14400) return { 612, 792 };
    return paper;
}

Rect PrintOperation::imageablePageBounds(const Dictionary& settings)
{
    Size paper = paperSize(settings);
    double left = number(settings, "NSLeftMargin", 72), right = number(settings, "NSRightMargin", 72);
    double top = number(settings, "NSTopMargin", 90), bottom = number(settings, "NSBottomMargin", 90);
    double width = paper.width - left - right, height = paper.height - top - bottom;
    // Margins that leave no room are ignored and the whole paper is used: a paper 140 wide less 72
    // on each side would be -4. The defaults give 468 by 612 at (72, 90).
    if (width <= 0 || height <= 0) return { { 0, 0 }, paper };
    return { { left, bottom }, { width, height } };
}

std::string PrintOperation::freeOutputPath() const
{
    const std::string folder = destinationFolder();
    const std::string name = fileNameForTitle(jobTitle_);
    std::string path = filepath::appending(folder, name + ".pdf");
    // Tries "Plan.pdf", then "Plan 2.pdf", "Plan 3.pdf" and so on until a name is free.
    for (int n = 2; exists(path); ++n) path = filepath::appending(folder, name + " " + std::to_string(n) + ".pdf");
    return path;
}

bool PrintOperation::runOperation(Error* error)
{
    Ref<PrintOperation> keep(this);
    // Cleared first, so a run that fails early does not leave the path of the run before.
    outputPath_.clear();
    // A job of no page is not printed on either road (the toolkit cannot run one at all).
    view_->preparePrinting();
    const size_t pages = view_->numberOfPages(imageablePageBounds(settings_));
    // GTK counts pages in an int, hence the upper limit. It is checked before the roads part, so
    // it holds for both.
    if (pages == 0 || pages > size_t(INT_MAX)) {
        setError(error,
            Error(CocoaErrorDomain, FileWriteUnknownError,
                pages ? "not printed: too many pages" : "not printed: no page to print"));
        return false;
    }
    if (toolkitIsRunning()) return runWithToolkit(pages, error);
    return runWithCairo(pages, error);
}

bool PrintOperation::runWithCairo(size_t pages, Error* error)
{
    std::string path;
    if (showsPrintPanel_) {
        std::optional<std::string> chosen = panelRunner() ? panelRunner()(*this) : std::nullopt;
        // An empty path is taken as a cancel as well, and nothing has been written at this point.
        if (!chosen || chosen->empty()) {
            setError(error, Error(CocoaErrorDomain, UserCancelledError, "not printed"));
            return false;
        }
        path = *chosen;
    } else {
        path = freeOutputPath();
    }
    const Rect paper { { 0, 0 }, paperSize(settings_) };
    Dictionary info;
    if (!jobTitle_.empty()) info.set(PDFContextKey::Title, Value(jobTitle_));
    Ref<PDFContext> context = PDFContext::createWithFile(path, &paper, &info);
    if (!context) {
        setError(error, Error(CocoaErrorDomain, FileWriteUnknownError, path + ": the PDF file cannot be made"));
        return false;
    }
    const Rect imageable = imageablePageBounds(settings_);
    for (size_t page = 0; page < pages; ++page) {
        context->beginPage();
        // Saved and restored around each page, so a transform, clip or colour set by drawPage does
        // not outlast it.
        context->saveGState();
        view_->drawPage(page, *context, imageable);
        context->restoreGState();
        context->endPage();
    }
    context->close();
    // Set only once the context is closed, so the path stays empty when the file could not be
    // made.
    outputPath_ = path;
    return true;
}

void PrintOperation::setWindow(Window* window) { window_ = window; }

// The cast holds because setWindow is the only place that fills window_. Once the window is gone,
// the weak reference gives null.
Window* PrintOperation::window() const { return static_cast<Window*>(window_.get()); }

std::string PrintOperation::setPrintBackendsForTesting(const std::string& backends)
{
    if (!toolkitIsRunning()) return {};
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return {};
    gchar* previous = nullptr;
    g_object_get(settings, "gtk-print-backends", &previous, nullptr);
    // The string from g_object_get is the caller's to free, so it is copied before g_free.
    std::string answer = previous ? previous : "";
    g_free(previous);
    g_object_set(settings, "gtk-print-backends", backends.c_str(), nullptr);
    return answer;
}

} // namespace plat
