// Printing: a view that lays its contents out in pages, and the operation that prints it.
//
// With the toolkit running, an operation is the toolkit's print operation: without the panel it
// exports the pages to a PDF file (the toolkit's printer search skips its "Print to File"
// printer when no dialog shows); with it, the toolkit's print dialog (transient for the
// operation's window) opens on "Print to File" and the file, and the user may pick another
// printer or file. A job of no page is not printed on either road. Without a panel the file is "<job title>.pdf" in the
// destination folder (never one that exists: a number is added to the name). A run is a success only when the printer
// took the job and, for a file, the file is there and not empty.
//
// Without a display (tools, headless tests) the pages go to the PDF file through Cairo directly,
// and the print panel is a replaceable stand-in that answers the file (setPrintPanelRunner).
//
// Pages take the paper size of the print settings ("NSPaperSizeWidth", "NSPaperSizeHeight",
// points; US Letter when absent) and the view draws each one into the imageable area, the paper
// less the margins ("NSLeftMargin"... ; 72 at the sides and 90 at the top and bottom when absent).
//
// Main thread only.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"

#include <functional>
#include <optional>
#include <string>

namespace plat {

class GraphicsContext;
class Window;

// What a printing view answers.
class PrintableView {
public:
    virtual ~PrintableView() = default;
    // Called once before the pages are asked for.
    virtual void preparePrinting() { }
    // The pages the view takes when each shows `imageable` (the area inside the margins).
    virtual size_t numberOfPages(const Rect& imageable) = 0;
    // Draws page `index` (from 0); `imageable` is the area inside the margins, in the page's
    // coordinates (points, origin at the lower left).
    virtual void drawPage(size_t index, GraphicsContext& context, const Rect& imageable) = 0;
};

class PrintOperation : public Object {
    QUOR_OBJECT(PrintOperation, Object)
public:
    // `settings` are the print settings as a dictionary of their keys.
    static Ref<PrintOperation> printOperationWithView(PrintableView& view, const Dictionary& settings);

    void setShowsPrintPanel(bool flag) { showsPrintPanel_ = flag; }
    bool showsPrintPanel() const { return showsPrintPanel_; }
    void setShowsProgressPanel(bool flag) { showsProgressPanel_ = flag; }
    bool showsProgressPanel() const { return showsProgressPanel_; }
    void setJobTitle(std::string title) { jobTitle_ = std::move(title); }
    const std::string& jobTitle() const { return jobTitle_; }
    const Dictionary& printSettings() const { return settings_; }
    // The window the print panel belongs to (transient for it); not retained. Null: none.
    void setWindow(Window* window);
    Window* window() const;

    // Runs modally: asks the print panel when it shows, then prints every page. False when the
    // panel was cancelled (CocoaErrorDomain, UserCancelledError, "not printed"), when there is no
    // page, or when the job or its file failed (the error says why).
    [[nodiscard]] bool runOperation(Error* error = nullptr);
    // The file the last run wrote (empty before).
    const std::string& outputPath() const { return outputPath_; }

    // The paper and imageable area of print settings.
    static Size paperSize(const Dictionary& settings);
    static Rect imageablePageBounds(const Dictionary& settings);
    static constexpr int64_t UserCancelledError = 3072;

    // Without a display: the print panel, answering the PDF file to write, or nothing when the
    // user cancelled.
    using PrintPanelRunner = std::function<std::optional<std::string>(PrintOperation&)>;
    static void setPrintPanelRunner(PrintPanelRunner runner);
    // Where a run without a panel writes (default: the user's documents folder).
    static void setDestinationFolder(std::string folder);
    static std::string destinationFolder();
    // Tests: the toolkit's print backends ("gtk-print-backends", a comma-separated list such as
    // "file"), so that a run asks no printing system. Answers the list it replaced; empty and
    // nothing set without a running toolkit. Through tests/support/PrintBackendForTesting.h.
    static std::string setPrintBackendsForTesting(const std::string& backends);

    PrintOperation() = default;

protected:
    ~PrintOperation() override = default;

private:
    // A file in the destination folder named after the job title that does not exist yet.
    std::string freeOutputPath() const;
    // The two roads, once the view has laid out its `pages` (1 or more).
    bool runWithCairo(size_t pages, Error* error);
    // The toolkit's print operation (PrintPanel.cpp).
    bool runWithToolkit(size_t pages, Error* error);

    PrintableView* view_ = nullptr; // not retained: the caller keeps it for the run
    Dictionary settings_;
    std::string jobTitle_;
    std::string outputPath_;
    bool showsPrintPanel_ = true;
    bool showsProgressPanel_ = true;
    WeakRef<Object> window_;
};

} // namespace plat
