// The printing view of a styled text: the text flows over as many pages as it needs, each a
// text container of the content size (the page less the header and the footer).
//
// A page that takes no text ends the flow: a line taller than the content area (or a header and
// footer that fill the page) would otherwise add empty pages without end. The text then prints as
// far as it fitted; a text of which nothing fits has no pages, and the document reports it as not
// printed. An empty text prints one empty page.
#pragma once

#include "deckcore/app/KXPrintingView.h"

class KXTextPrintingView : public KXPrintingView {
    QUOR_OBJECT(KXTextPrintingView, KXPrintingView)
public:
    // A view of zero frame holding `text`.
    static plat::Ref<KXTextPrintingView> initWithContentText(const plat::AttributedString* text);

    // Replaces the text and its layout (null: none).
    void setContentText(const plat::AttributedString* text);
    // Adds one container of the content size to the content layout.
    void addPage();
    // Once: the header and footer, then the pages the text needs.
    void layoutPages() override;
    // The content layout's containers; 0 without text.
    size_t countOfPages() override;
    // The current page's container drawn at the rectangle's origin.
    void drawContent(plat::Rect rect) override;

    KXTextPrintingView() = default;

protected:
    ~KXTextPrintingView() override;

private:
    plat::Ref<plat::TextStorage> contentTextStorage_;
    plat::Ref<plat::LayoutManager> contentLayoutManager_;
};
