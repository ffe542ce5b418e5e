// The live views of a text-view object: its own scroll view made from the template, the
// placeholder shown while it is empty, duplicates for the player, scrolling and selection, and
// the switch between the text-view and rotatable kinds.
//
// Stubs answering "no views" until the live views arrive: the model works without them.
#include "deckcore/model/KXSystemObjectData.h"
#include "deckcore/text/KXSystemTextView.h"

bool KXTextIsViewCreationDisabled = false;

KXSystemViewManager* KXSystemTextView::viewManager() { return nullptr; }
plat::Object* KXSystemTextView::systemViewManagerViewCreateIfNeeded(KXSystemViewManager*, bool create)
{
    return nullptr;
}
plat::Ref<plat::Object> KXSystemTextView::duplicatedViewForSystemManager(KXSystemViewManager*) { return nullptr; }
plat::Object* KXSystemTextView::quorSystemView() { return nullptr; }
plat::Object* KXSystemTextView::placeholderSystemView() { return nullptr; }
plat::Ref<plat::Object> KXSystemTextView::addDuplicateQuorSystemView() { return nullptr; }
void KXSystemTextView::removeDuplicateQuorSystemView(plat::Object*) { }
KXNonOpaqueTextView* KXSystemTextView::systemTextView() { return nullptr; }
KXNonOpaqueTextView* KXSystemTextView::placeholderSystemTextView() { return nullptr; }
KXScrollView* KXSystemTextView::enclosingScrollViewForGetAccessor() { return nullptr; }
plat::Object* KXSystemTextView::enclosingScrollViewForSetAccessor() { return nullptr; }
std::vector<KXScrollView*> KXSystemTextView::enclosingScrollViewArrayForSetAccessor() { return {}; }
KXNonOpaqueTextView* KXSystemTextView::systemTextViewForGetAccessor() { return nullptr; }
plat::Object* KXSystemTextView::systemTextViewForSetAccessor() { return nullptr; }
std::vector<KXNonOpaqueTextView*> KXSystemTextView::systemTextViewArrayForSetAccessor() { return {}; }
KXScrollView* KXSystemTextView::KXSystemTextView_systemViewCreatingIfNeeded(bool) { return nullptr; }
KXScrollView* KXSystemTextView::KXSystemTextView_placeholderSystemView() { return nullptr; }
plat::Ref<plat::View> KXSystemTextView::KXSystemTextView_createEnclosingScrollView() { return nullptr; }
void KXSystemTextView::KXSystemTextView_systemViewSynchronize() { }
void KXSystemTextView::KXSystemTextView_synchonizeTextOfSystemTextViewWithText(
    KXNonOpaqueTextView*, const plat::AttributedString&)
{
}
void KXSystemTextView::KXSystemTextView_synchonizeTextOfSystemPlaceholderTextView() { }
void KXSystemTextView::KXSystemTextView_updateViewsForSetting(ViewSetting) { }
void KXSystemTextView::textDidChange(KXText*) { }
void KXSystemTextView::systemViewFrameDidChange() { }
void KXSystemTextView::systemViewDidScroll() { }
void KXSystemTextView::textViewDidStartScrolling() { }
void KXSystemTextView::textViewDidEndScrolling() { }
plat::Range KXSystemTextView::selectedRange() { return {}; }
void KXSystemTextView::setSelectedRange(plat::Range) { }
double KXSystemTextView::verticalScrollPosition() { return 0; }
void KXSystemTextView::setVerticalScrollPosition(double) { }
double KXSystemTextView::horizontalScrollPosition() { return 0; }
void KXSystemTextView::setHorizontalScrollPosition(double) { }
bool KXSystemTextView::scrollsHorizontally() { return false; }
void KXSystemTextView::setScrollsHorizontally(bool) { }
double KXSystemTextView::totalScrollAmountInPixels() { return 0; }
double KXSystemTextView::heightOfFirstLineFragments(uint64_t) { return 0; }
void KXSystemTextView::setRotatableText(bool flag) { setRotatableTextAutoresizing(flag, false); }
void KXSystemTextView::setRotatableTextAutoresizing(bool flag, bool) { KXSystemTextView_setRotatableText(flag); }
void KXSystemTextView::KXSystemTextView_setRotatableText(bool flag)
{
    if (KXSystemTextViewData* data = textViewData()) data->setRotatable(flag);
}
