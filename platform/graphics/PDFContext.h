// PDF contexts: drawing into the pages of a PDF document (through Cairo's PDF surface),
// written to a file or handed to a data consumer.
//
// Each page has a media box; device space is the page's default user space (points, origin at
// the media box's lower left, y up), and every page starts with a fresh graphics state.
// Drawing outside a page does nothing. The document is complete once the context is closed
// (or released).
#pragma once

#include "platform/graphics/DataConsumer.h"
#include "platform/graphics/GraphicsContext.h"

#include <string>

namespace plat {

// Keys of the document information a PDF context accepts (string values).
namespace PDFContextKey {
inline constexpr const char* Title = "Title";
inline constexpr const char* Author = "Author";
inline constexpr const char* Subject = "Subject";
inline constexpr const char* Keywords = "Keywords";
inline constexpr const char* Creator = "Creator";
} // namespace PDFContextKey

class PDFContext : public GraphicsContext {
    QUOR_OBJECT(PDFContext, GraphicsContext)
public:
    // `mediaBox` null: US Letter (612 × 792 points). Null when the box is empty.
    static Ref<PDFContext> createWithConsumer(
        Ref<DataConsumer> consumer, const Rect* mediaBox, const Dictionary* info = nullptr);
    static Ref<PDFContext> createWithFile(
        const std::string& path, const Rect* mediaBox, const Dictionary* info = nullptr);

    // Starts a page (ending an open one first); `mediaBox` null: the document's box.
    void beginPage(const Rect* mediaBox = nullptr);
    void endPage();
    bool isPageOpen() const;
    // Ends the open page and finishes the document; later drawing does nothing.
    void close();
    const Rect& defaultMediaBox() const { return mediaBox_; }

    PDFContext();

protected:
    ~PDFContext() override;
    bool deviceExtent(long& width, long& height) const override;

private:
    Ref<DataConsumer> consumer_;
    Rect mediaBox_;
    Rect pageBox_;
    void* surface_ = nullptr; // cairo_surface_t
    void* page_ = nullptr; // cairo_t of the open page
};

} // namespace plat
