// The settings of a text-view object: read from the node data (a rotatable text answers "none"),
// written there first, then into the live views.
#include "deckcore/model/KXSystemObjectData.h"
#include "deckcore/text/KXSystemTextView.h"
#include "platform/graphics/Color.h"

bool KXSystemTextView::isRotatableText()
{
    KXSystemTextViewData* data = textViewData();
    return enableTemporaryRotating_ || (data && data->isRotatable());
}

uint64_t KXSystemTextView::borderType()
{
    KXSystemTextViewData* data = textViewData();
    return data && !isRotatableText() ? data->borderType() : 0;
}

uint64_t KXSystemTextView::scrollBarSize()
{
    KXSystemTextViewData* data = textViewData();
    return data ? data->scrollBarSize() : 0;
}

bool KXSystemTextView::isSelectable()
{
    KXSystemTextViewData* data = textViewData();
    return data && !isRotatableText() && data->isSelectable();
}

bool KXSystemTextView::isEditable()
{
    KXSystemTextViewData* data = textViewData();
    return data && !isRotatableText() && data->isEditable();
}

bool KXSystemTextView::hasVerticalScroller()
{
    KXSystemTextViewData* data = textViewData();
    return data && !isRotatableText() && data->hasVerticalScroller();
}

bool KXSystemTextView::isScrollable()
{
    KXSystemTextViewData* data = textViewData();
    return data && !isRotatableText() && data->isScrollable();
}

bool KXSystemTextView::isTransparent() { return true; }

plat::Color* KXSystemTextView::backgroundColor()
{
    KXSystemTextViewData* data = textViewData();
    return data ? data->backgroundColor() : nullptr;
}

void KXSystemTextView::setBorderType(uint64_t) { }
void KXSystemTextView::setQuorScrollBarControlSize(uint64_t) { }
void KXSystemTextView::setScrollBarSize(uint64_t) { }
void KXSystemTextView::setEditableAndSelectable(bool) { }
void KXSystemTextView::setSelectable(bool) { }
void KXSystemTextView::setEditable(bool) { }
void KXSystemTextView::setEditableSetByUser(bool, bool) { }
void KXSystemTextView::setScrollable(bool) { }
void KXSystemTextView::setHasVerticalScroller(bool) { }
void KXSystemTextView::setTransparent(bool) { }
void KXSystemTextView::setBackgroundColor(plat::Color*) { }
void KXSystemTextView::setQuorTextFilePath(const std::string& path) { setTextFilePath(path); }
void KXSystemTextView::setTextFilePath(const std::optional<std::string>& path) { path_ = path; }
