// The settings of a text-view object: read from the node data (a rotatable text answers "none"),
// written there first, then into the live views. The undoable setters do nothing when given the
// current value.
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXGenericGeometryBehaviorAdaptor.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/node/KXValueConstraints.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Color.h"
#include "platform/text/RTF.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>

namespace {

// Sets the undo name of the step being registered.
void nameUndo(plat::UndoManager* undo, const char* key)
{
    // A null manager is accepted, so setters can call this before their own null check on the same
    // pointer.
    if (undo) undo->setActionName(KXLocalizedUndoActionName(key));
}

// Two nulls are equal and one null differs from every colour. Two distinct objects are compared by
// value, so an equal colour in a new object does not count as a change.
bool colorsEqual(const plat::Color* a, const plat::Color* b)
{
    if (a == b) return true;
    return a && b && a->isEqual(b);
}

} // namespace

// MARK: Getters

bool KXSystemTextView::isRotatableText()
{
    KXSystemTextViewData* data = textViewData();
    // Either source is enough. The temporary flag leaves the node data untouched, so once it is
    // cleared the getters below answer from the stored values again.
    return enableTemporaryRotating_ || (data && data->isRotatable());
}

// Without node data, or while the text is rotatable, the answer is 0. The stored type itself is
// not altered by this.
uint64_t KXSystemTextView::borderType()
{
    KXSystemTextViewData* data = textViewData();
    return data && !isRotatableText() ? data->borderType() : 0;
}

// Unlike the border type, this is read straight from the node data even while the text is
// rotatable. Only missing data gives 0.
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

bool KXSystemTextView::isTransparent()
{
    if (isRotatableText()) return true;
    plat::Color* color = backgroundColor();
    const double alpha = color ? color->alpha() : 0;
    // For an alpha from 0 to 1 the tolerance is 0.0005, so 0.0004 counts as transparent and 0.001
    // does not. A missing colour was given alpha 0 above and is therefore transparent too.
    return std::fabs(alpha) <= 5e-4 * std::max(1.0, std::fabs(alpha));
}

plat::Color* KXSystemTextView::backgroundColor()
{
    KXSystemTextViewData* data = textViewData();
    return data ? data->backgroundColor() : nullptr;
}

// MARK: Setters

void KXSystemTextView::setBorderType(uint64_t type)
{
    KXSystemTextViewData* data = textViewData();
    // The comparison uses the getter, so it is against the type in effect, which is 0 for
    // rotatable text.
    if (!data || type == borderType()) return;
    // Keeps the object alive until the setter returns, even if something called during the
    // announcements drops the last other reference.
    plat::Ref<KXSystemTextView> keep(this);
    plat::UndoManager* undo = undoManager();
    nameUndo(undo, "Change Border Type");
    // The old type is captured before the data is written. Undo goes through this same setter,
    // which then registers the opposite step, giving redo.
    if (undo) undo->registerUndo(this, [this, old = borderType()] { setBorderType(old); });
    // The will-change notice must come before the write and the did-change notice after both data
    // and views are updated, so listeners see the old value at the first and a consistent new
    // state at the second.
    KXSystemTextView_announce(KXAttributeWillChange, KXSystemTextViewBorderTypeAttribute::protocol());
    data->setBorderType(type);
    KXSystemTextView_updateViewsForSetting(ViewSetting::BorderType);
    KXSystemTextView_announce(KXAttributeDidChange, KXSystemTextViewBorderTypeAttribute::protocol());
}

void KXSystemTextView::setQuorScrollBarControlSize(uint64_t size)
{
    if (!textViewData() || size == scrollBarSize()) return;
    plat::Ref<KXSystemTextView> keep(this);
    plat::UndoManager* undo = undoManager();
    nameUndo(undo, "Change Scrollbar Size");
    if (undo) undo->registerUndo(this, [this, old = scrollBarSize()] { setQuorScrollBarControlSize(old); });
    KXSystemTextView_announce(KXAttributeWillChange, KXSystemTextViewScrollBarControlSizeAttribute::protocol());
    // The plain setter writes the data and updates the views. Undo and announcements stay out
    // here, around the call.
    setScrollBarSize(size);
    KXSystemTextView_announce(KXAttributeDidChange, KXSystemTextViewScrollBarControlSizeAttribute::protocol());
}

// No undo, no announcement and no check for an unchanged value: a caller that needs those uses
// setQuorScrollBarControlSize.
void KXSystemTextView::setScrollBarSize(uint64_t size)
{
    KXSystemTextViewData* data = textViewData();
    if (!data) return;
    data->setScrollBarSize(size);
    KXSystemTextView_updateViewsForSetting(ViewSetting::ScrollBarSize);
}

void KXSystemTextView::setEditableAndSelectable(bool flag)
{
    KXSystemTextViewData* data = textViewData();
    // Both stored flags are read directly, not through the getters, so this returns only when each
    // already equals the flag. If just one differs, both are written again.
    if (!data || (data->isEditable() == flag && data->isSelectable() == flag)) return;
    plat::Ref<KXSystemTextView> keep(this);
    // These three answers are taken before the flags change, to be compared with the new answers
    // at the end. Moved below the writes, they would never differ and no dependent change would be
    // announced.
    const bool draggable = canBeDraggable();
    const bool resizable = canBeResizable();
    const bool rotatable = canBeRotatable();
    plat::UndoManager* undo = undoManager();
    nameUndo(undo, "Change Editabling");
    if (undo) undo->registerUndo(this, [this, old = data->isEditable()] { setEditableAndSelectable(old); });
    KXSystemTextView_announce(KXAttributeWillChange, KXSystemTextViewSelectableAttribute::protocol());
    KXSystemTextView_announce(KXAttributeWillChange, KXSystemEditableAttribute::protocol());
    data->setSelectable(flag);
    data->setEditable(flag);
    KXSystemTextView_updateViewsForSetting(ViewSetting::EditableAndSelectable);
    KXSystemTextView_announce(KXAttributeDidChange, KXSystemTextViewSelectableAttribute::protocol());
    KXSystemTextView_announce(KXAttributeDidChange, KXSystemEditableAttribute::protocol());
    // Dragging, resizing and rotating are announced only when their answer really changed, and
    // only after the new flags are in the data and the views.
    if (canBeDraggable() != draggable)
        KXSystemTextView_announce(KXAttributeDidChange, KXCardObjectDraggableAttribute::protocol());
    if (canBeResizable() != resizable)
        KXSystemTextView_announce(KXAttributeDidChange, KXCardObjectResizableAttribute::protocol());
    if (canBeRotatable() != rotatable)
        KXSystemTextView_announce(KXAttributeDidChange, KXCardObjectRotatableAttribute::protocol());
}

// Both flags move together. Passing true to a view that is not editable becomes false, and passing
// false to an editable view ends its editability as well.
void KXSystemTextView::setSelectable(bool flag)
{
    // A view is selectable only while editable.
    if (flag && !isEditable()) flag = false;
    setEditableAndSelectable(flag);
}

void KXSystemTextView::setEditable(bool flag)
{
    // Compares with the editability in effect, so passing false for rotatable text returns here
    // and leaves the stored flags as they are.
    if (flag == isEditable()) return;
    setEditableSetByUser(flag, false);
}

void KXSystemTextView::setEditableSetByUser(bool flag, bool) { setEditableAndSelectable(flag); }

void KXSystemTextView::setScrollable(bool flag)
{
    KXSystemTextViewData* data = textViewData();
    if (!data || flag == isScrollable()) return;
    plat::Ref<KXSystemTextView> keep(this);
    plat::UndoManager* undo = undoManager();
    nameUndo(undo, "Change Scrollable");
    // The guard above let only a real change through, so the old value is simply the opposite of
    // the flag.
    if (undo) undo->registerUndo(this, [this, old = !flag] { setScrollable(old); });
    KXSystemTextView_announce(KXAttributeWillChange, KXSystemTextViewScrollableAttribute::protocol());
    data->setScrollable(flag);
    KXSystemTextView_updateViewsForSetting(ViewSetting::Scrollable);
    KXSystemTextView_announce(KXAttributeDidChange, KXSystemTextViewScrollableAttribute::protocol());
}

void KXSystemTextView::setHasVerticalScroller(bool flag)
{
    KXSystemTextViewData* data = textViewData();
    if (!data || flag == hasVerticalScroller()) return;
    plat::Ref<KXSystemTextView> keep(this);
    plat::UndoManager* undo = undoManager();
    nameUndo(undo, "Change Has Vertical Scroller");
    if (undo) undo->registerUndo(this, [this, old = !flag] { setHasVerticalScroller(old); });
    KXSystemTextView_announce(KXAttributeWillChange, KXSystemTextViewVerticalScrollerVisibilityAttribute::protocol());
    data->setHasVerticalScroller(flag);
    KXSystemTextView_updateViewsForSetting(ViewSetting::VerticalScroller);
    // Runs after the data holds the new flag, because the helper asks hasVerticalScroller, and
    // before the did-change notice, so listeners see the final height. Turning the scroller off
    // does not shrink the view back.
    KXSystemTextView_enlargeToMinimumHeightForScroller();
    KXSystemTextView_announce(KXAttributeDidChange, KXSystemTextViewVerticalScrollerVisibilityAttribute::protocol());
}

void KXSystemTextView::KXSystemTextView_enlargeToMinimumHeightForScroller()
{
    if (!hasVerticalScroller()) return;
    // A view with a scroller is at least as tall as the scroller needs.
    const std::optional<plat::Size> minimum
        = KXValueConstraints::sharedConstraints()->sizeConstraintForKey(quorSizeMinValueKey());
    auto* size = plat::query<KXSizeAttributes>(this);
    // A view already taller than the minimum is left alone. With a minimum of 60, a height of 40
    // goes on to be raised to 60 while 80 returns here. No constraint or no size interface also
    // means no resize.
    if (!minimum || !size || !(size->size().height <= minimum->height)) return;
    auto* adaptor = plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
        queryQuorInterface(KXGeometryBehaviorAdapting::protocol()));
    // The width is passed on unchanged and only the height is raised. Without an adaptor the
    // applier stays null and the size is kept.
    if (plat::Ref<KXGeometryBehaviorApplier> applier = adaptor ? adaptor->queryGeometryBehaviorApplier() : nullptr)
        applier->resizeFrameTo({ size->size().width, minimum->height }, { 0, 0 });
}

void KXSystemTextView::setTransparent(bool flag)
{
    if (flag == isTransparent()) return;
    plat::Ref<KXSystemTextView> keep(this);
    plat::UndoManager* undo = undoManager();
    nameUndo(undo, "Setting Background Color");
    if (undo) undo->registerUndo(this, [this, old = !flag] { setTransparent(old); });
    KXSystemTextView_announce(KXAttributeWillChange, KXSystemTransparencyAttribute::protocol());
    if (flag) {
        // The colour must be saved before the clear one is set, or turning transparency off would
        // bring back the clear colour. The reference held here keeps it alive after the node data
        // lets go of it.
        if (backgroundColor_.get() != backgroundColor()) backgroundColor_ = backgroundColor();
        setBackgroundColor(plat::Color::clear().get());
    } else {
        // When no colour was saved this passes null, which setBackgroundColor replaces with its
        // default gray.
        setBackgroundColor(backgroundColor_.get());
    }
    KXSystemTextView_announce(KXAttributeDidChange, KXSystemTransparencyAttribute::protocol());
}

void KXSystemTextView::setBackgroundColor(plat::Color* color)
{
    KXSystemTextViewData* data = textViewData();
    // Null is not the same as the default gray here: it passes this check whenever a colour is
    // set, and is turned into the default further down.
    if (!data || colorsEqual(color, backgroundColor())) return;
    plat::Ref<KXSystemTextView> keep(this);
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(
            this, [this, old = plat::Ref<plat::Color>(backgroundColor())] { setBackgroundColor(old.get()); });
    // The node data, the text object and the views all receive this one colour, so null reaches
    // none of them.
    plat::Ref<plat::Color> stored = color ? plat::Ref<plat::Color>(color) : plat::Color::createGenericGray(1, 0.57);
    KXSystemTextView_announce(KXAttributeWillChange, KXBackgroundColorAttribute::protocol());
    data->setBackgroundColor(stored.get());
    textObject()->setBackgroundColor(stored.get());
    KXSystemTextView_updateViewsForSetting(ViewSetting::BackgroundColor);
    KXSystemTextView_announce(KXAttributeDidChange, KXBackgroundColorAttribute::protocol());
}

void KXSystemTextView::setQuorTextFilePath(const std::string& path)
{
    // Only the path is compared, not the contents: setting the same path again does not reload a
    // file that has changed. With no path stored yet, even an empty string goes on.
    if (path_ && *path_ == path) return;
    KXSystemTextView_announce(KXAttributeWillChange, KXTextViewTextAttribute::protocol());
    setTextFilePath(path);
    KXSystemTextView_announce(KXAttributeDidChange, KXTextViewTextAttribute::protocol());
}

void KXSystemTextView::setTextFilePath(const std::optional<std::string>& path)
{
    // The path is kept whether or not the file can be read. No path at all leads to an empty text.
    path_ = path;
    plat::Ref<plat::AttributedString> text;
    std::error_code error;
    // The error_code form of exists answers false on failure instead of throwing. A missing file
    // stops the chain before the readability check is called.
    if (path && std::filesystem::exists(*path, error) && quorIsReadableFileAtPathShowAlertError(*path, true)) {
        std::ifstream file(*path, std::ios::binary);
        const std::string bytes { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
        const std::vector<uint8_t> data(bytes.begin(), bytes.end());
        text = plat::attributedStringFromFileContents(std::span<const uint8_t>(data), quorTextAttributes());
    }
    // A missing, unreadable or unrecognised file ends up here, so the previous text is replaced by
    // an empty one rather than kept.
    if (!text) text = plat::AttributedString::create();
    // In the object's text colour, through RTF (so that only what RTF holds is kept).
    plat::Ref<plat::MutableAttributedString> coloured
        = plat::MutableAttributedString::createWithAttributedString(*text);
    // The colour covers the full length and so replaces any text colours from the file. With no
    // text colour set, the file's own remain.
    if (plat::Ref<plat::Color> color = textColor())
        coloured->addAttribute(plat::ForegroundColorAttributeName, plat::Value(color), { 0, coloured->length() });
    const plat::Data rtf = plat::RTFFromAttributedString(*coloured, { 0, coloured->length() });
    // If the RTF cannot be read back, the current text stays in place.
    if (plat::Ref<plat::AttributedString> back = plat::attributedStringFromRTF(rtf)) setQuorText(*back);
}
