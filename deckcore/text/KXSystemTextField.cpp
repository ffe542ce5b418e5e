/*
 * Puts a text field control on a card and runs its live editing. KXSystemTextField is the card's
 * node: it reads and writes its node data, has plain setters for loading and undoable ones for
 * user changes, and tells observers about them. Its field editors are KXTextFieldView objects,
 * which hold their own copy of the text and the selection and mirror the text into an embedded
 * native entry. Typing travels from the entry to the view and end of editing on to the delegate,
 * while code-driven edits go the other way through updateEntry. Control size decides both font
 * size and height, so changes to it must be followed by setSizeForControlSize.
 */
#include "deckcore/text/KXSystemTextField.h"

#include "deckcore/controls/KXSystemControl.h"
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/text/KXInteractiveTextFieldObject.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/util/text/KXUnicode.h"
#include "deckcore/util/text/NSFont+KXFont.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/FontManager.h"
#include "platform/ui/NativeControlView.h"

#include <algorithm>
#include <cmath>

namespace {

// A snapshot of a field's text and selection, wrapped as a platform object so that the undo
// manager can carry it as the argument of a selector.
class KXTextFieldState : public plat::Object {
    QUOR_OBJECT(KXTextFieldState, plat::Object)
public:
    KXTextFieldState(std::string string, plat::Range selection)
        : string(std::move(string))
        , selection(selection)
    {
    }
    std::string string;
    // Counted in UTF-16 units, although the string beside it is UTF-8; an offset must not be used
    // to index the string directly.
    plat::Range selection;
};

} // namespace

// Gathers the attribute protocols of a text field under one protocol, which the class then adopts
// with a single call.
QUOR_DEFINE_PROTOCOL(KXSystemTextFieldAttributes, "KXSystemTextFieldAttributes", &KXTitleMutableAttributes::protocol(),
    &KXSystemTextFieldVisualPlaceholderAttribute::protocol(), &KXSystemTextFieldBorderTypeAttribute::protocol(),
    &KXSystemTextFieldBezelStyleAttribute::protocol(), &KXSystemTextFieldAlignmentAttribute::protocol(),
    &KXSystemControlSizeAttribute::protocol(), &KXSystemTextFieldSelectableAttribute::protocol(),
    &KXSystemEditableAttribute::protocol(), &KXSystemTextFieldBorderedAttribute::protocol(),
    &KXSystemTextFieldBezeledAttribute::protocol())
namespace {

// UTF-16 stores a character above U+FFFF as two units, a high one followed by a low one: U+1F600
// is D83D DE00. These two tests let the editing code keep such a pair together.
bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Where the character holding `index` starts (never between the two units of a pair); clamped.
uint64_t characterStartAtOrBefore(const std::u16string& text, uint64_t index)
{
    index = std::min<uint64_t>(index, text.size());
    // For the units 'a', D83D, DE00, index 2 lies inside the pair and gives 1, while 1 and 3 come
    // back unchanged. The size test comes before text[index], so the end of the text is never
    // read.
    return index > 0 && index < text.size() && isLow(text[index]) && isHigh(text[index - 1]) ? index - 1 : index;
}

// The whole character that ends at `index`; empty at 0.
plat::Range systemTextFieldCharacterRangeBefore(const std::u16string& text, uint64_t index)
{
    index = std::min<uint64_t>(index, text.size());
    if (index == 0) return { 0, 0 };
    // With the units 'a', D83D, DE00, index 3 gives { 1, 2 }, the whole pair, and index 1 gives {
    // 0, 1 }. The index >= 2 test guards the read of text[index - 2].
    const uint64_t n = index >= 2 && isLow(text[index - 1]) && isHigh(text[index - 2]) ? 2 : 1;
    return { index - n, n };
}

} // namespace

namespace {

using TF = KXSystemTextField;

// Rejects NaN and infinity as well as non-numbers, because the value is turned into an integer
// next and neither has one.
bool finiteNumber(const plat::Value& v) { return v.isNumber() && std::isfinite(v.asDouble()); }

// The loading keys go through the object's setters (so the border type applies the border table).
void registerStoredKeys(plat::Class& c)
{
    // The helper lambdas take a getter and a setter and register both under one key. The inner
    // closures copy the member pointers, since they outlive this function. The const_cast is there
    // because the getters are not const. A value of the wrong type is ignored and leaves the field
    // as it was.
    auto integer = [&c](const char* key, int64_t (TF::*get)(), void (TF::*set)(int64_t)) {
        c.key<TF>(
            key, [get](const TF& f) { return plat::Value((const_cast<TF&>(f).*get)()); },
            [set](TF& f, const plat::Value& v) {
                if (finiteNumber(v)) (f.*set)(v.asInt());
            });
    };
    auto flag = [&c](const char* key, bool (TF::*get)(), void (TF::*set)(bool)) {
        c.key<TF>(
            key, [get](const TF& f) { return plat::Value((const_cast<TF&>(f).*get)()); },
            [set](TF& f, const plat::Value& v) {
                if (v.isNumber()) (f.*set)(v.asBool());
            });
    };
    auto string = [&c](const char* key, std::string (TF::*get)(), void (TF::*set)(const std::string&)) {
        c.key<TF>(
            key, [get](const TF& f) { return plat::Value((const_cast<TF&>(f).*get)()); },
            [set](TF& f, const plat::Value& v) {
                // Unlike the other kinds of key, a string key accepts null and treats it as the
                // empty string, so null clears the text.
                if (v.isString())
                    (f.*set)(v.asString());
                else if (v.isNull())
                    (f.*set)(std::string());
            });
    };
    auto color = [&c](const char* key, plat::Ref<plat::Color> (TF::*get)(), void (TF::*set)(plat::Color*)) {
        c.key<TF>(
            key, [get](const TF& f) { return plat::Value((const_cast<TF&>(f).*get)()); },
            [set](TF& f, const plat::Value& v) {
                // Null or an object of another class does not reach the setter, so a colour can't
                // be cleared through its key.
                if (auto* color = v.asObject<plat::Color>()) (f.*set)(color);
            });
    };
    integer("borderType", &TF::quorBorderType, &TF::setBorderType);
    string("placeholderString", &TF::placeholderString, &TF::setPlaceholderString);
    string("stringValue", &TF::stringValue, &TF::setStringValue);
    // Reading the key gives quorFont(), the stored typeface at the size of the current control
    // size. Writing goes to the plain setFont, which registers no undo step.
    c.key<TF>(
        "font", [](const TF& f) { return plat::Value(const_cast<TF&>(f).quorFont()); },
        [](TF& f, const plat::Value& v) {
            if (auto* font = v.asObject<plat::Font>()) f.setFont(font);
        });
    color("textColor", &TF::textColor, &TF::setTextColor);
    color("backgroundColor", &TF::backgroundColor, &TF::setBackgroundColor);
    integer("bezelStyle", &TF::quorTextFieldBezelStyle, &TF::setBezelStyle);
    integer("textAlignment", &TF::quorTextAlignment, &TF::setTextAlignment);
    integer("controlSize", &TF::controlSize, &TF::setControlSize);
    flag("selectable", &TF::isSelectable, &TF::setSelectable);
    flag("editable", &TF::isEditable, &TF::setEditable);
}

// The property list of that name in the core's resources, as a dictionary; empty when missing.
std::optional<plat::Dictionary> resourceDictionary(const char* name)
{
    plat::Bundle* bundle = DeckcoreID::bundle();
    if (!bundle) return std::nullopt;
    const std::string path = bundle->pathForResource(name, "plist");
    if (path.empty()) return std::nullopt;
    plat::Value list = plat::PropertyList::readFile(path);
    // A property list whose root is not a dictionary counts as missing, so callers have one
    // failure case to handle.
    if (!list.isDictionary()) return std::nullopt;
    return list.asDictionary();
}

// Two nulls count as the same font; one null and one font do not.
bool sameFont(const plat::Font* a, const plat::Font* b) { return a == b || (a && b && a->isEqual(b)); }

} // namespace

QUOR_DEFINE_CLASS(KXTextFieldState, "KXTextFieldState")
QUOR_DEFINE_CLASS(KXTextFieldView, "KXTextFieldView", [](plat::Class& c) {
    // These names must match the selectors built in registerUndoOfCurrentState and setEntry, which
    // reach the methods by name.
    c.method("quorRestoreFieldState:", &KXTextFieldView::quorRestoreFieldState);
    c.method("quorEntryAction:", &KXTextFieldView::quorEntryAction);
})
QUOR_DEFINE_CLASS(KXSystemTextField, "KXSystemTextField", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXSystemTextField(); });
    c.adopt(KXSystemTextFieldAttributes::protocol());
    c.adopt(KXSystemObjectTitleAttributes::protocol());
    c.adopt(KXGenericObjectStringAttribute::protocol());
    c.adopt(KXGenericFontAttributes::protocol());
    c.adopt(KXResizingBehaviorSubattributes::protocol());
    c.adopt(KXDefaultSizeSubattributes::protocol());
    c.method("quorSizeMinValue", &KXSystemTextField::quorSizeMinValue);
    // Registers the keys that keysForExtraLoadingWithCodingContext lists; a new stored property
    // needs an entry in both places.
    registerStoredKeys(c);
})

plat::Ref<KXTextFieldView> KXTextFieldView::create(plat::Rect frame)
{
    auto view = plat::Ref<KXTextFieldView>::adopt(new KXTextFieldView());
    view->setFrame(frame);
    return view;
}

// Replaces the text without an undo step and whether or not the field is being edited. The
// selection is cut to fit: { 1, 4 } becomes { 1, 2 } when the new text is "abc".
void KXTextFieldView::setStringValue(const std::string& value)
{
    string_ = value;
    const uint64_t length = KXUTF16Length(string_);
    const uint64_t location = std::min(selection_.location, length);
    selection_ = { location, std::min(selection_.length, length - location) };
    updateEntry();
}

// Puts the caret after the last character and moves the keyboard focus to the entry. A second call
// during editing does nothing, so it can't reset the selection.
void KXTextFieldView::beginEditing()
{
    if (editing_) return;
    editing_ = true;
    selection_ = { KXUTF16Length(string_), 0 };
    // The press that started editing went to the card, before the entry was there: the entry
    // takes the keys now.
    if (entry_) entry_->takeKeyboardFocus();
}

// Clears the flag before telling the delegate, so a nested call from there returns at once and the
// delegate hears of the end once.
void KXTextFieldView::endEditing()
{
    if (!editing_) return;
    editing_ = false;
    // The delegate may drop the last reference to this field in its callback, for instance by
    // removing the field editor.
    plat::Ref<KXTextFieldView> keepAlive = this;
    if (delegate_) delegate_->controlTextDidEndEditing(this);
}

// Has an effect only during editing. The length is limited to what remains after the location, so
// no end offset is computed that could overflow: { 3, 10 } in a text of 5 units becomes { 3, 2 }.
void KXTextFieldView::setFieldEditorSelectedRange(plat::Range range)
{
    if (!editing_) return;
    const uint64_t length = KXUTF16Length(string_);
    const uint64_t location = std::min(range.location, length);
    selection_ = { location, std::min(range.length, length - location) };
}

// Must run before the text changes, because it records the text and selection as they stand.
// Without a delegate or an undo manager the edit still happens, but it can't be undone.
void KXTextFieldView::registerUndoOfCurrentState()
{
    plat::UndoManager* undo = delegate_ ? delegate_->undoManagerForTextField(this) : nullptr;
    if (!undo) return;
    auto state = plat::make<KXTextFieldState>(string_, selection_);
    undo->registerUndoWithTargetSelectorObject(this, plat::Sel("quorRestoreFieldState:"), plat::Value(state.get()));
}

// Replaces the selection with the text, or inserts at the caret when nothing is selected. With
// "hello" and the selection { 1, 3 }, inserting "ipp" gives "hippo" and a caret at 4.
void KXTextFieldView::insertText(const std::string& text)
{
    if (!editing_) return;
    std::u16string edited = KXUTF16FromUTF8(string_);
    // A start inside a surrogate pair moves back to the beginning of the pair, so the replacement
    // doesn't leave half a character in front of the new text.
    const uint64_t location = characterStartAtOrBefore(edited, selection_.location);
    // The inner max keeps the end from falling before the start, and the min keeps it within the
    // text, so end - location can't wrap around.
    const uint64_t end = std::min<uint64_t>(std::max(selection_.end(), location), edited.size());
    const std::u16string inserted = KXUTF16FromUTF8(text);
    registerUndoOfCurrentState();
    edited.replace(location, end - location, inserted);
    string_ = KXUTF8FromUTF16(edited);
    // The caret moves by the UTF-16 length of the insertion, not by its UTF-8 byte count, since
    // selections are counted in those units.
    selection_ = { location + inserted.size(), 0 };
    updateEntry();
}

// Deletes the selection, or the whole character before the caret when the selection is empty. A
// surrogate pair goes in one step.
void KXTextFieldView::deleteBackward()
{
    if (!editing_) return;
    std::u16string edited = KXUTF16FromUTF8(string_);
    plat::Range range = selection_;
    if (range.length == 0) range = systemTextFieldCharacterRangeBefore(edited, selection_.location);
    // At the start of the text there is nothing to delete. Leaving before the undo registration
    // avoids a step that would change nothing.
    if (range.length == 0 || range.location >= edited.size()) return;
    registerUndoOfCurrentState();
    edited.erase(range.location, std::min<uint64_t>(range.length, edited.size() - range.location));
    string_ = KXUTF8FromUTF16(edited);
    selection_ = { range.location, 0 };
    updateEntry();
}

// Handles Return and Backspace here and passes other commands to the base view. Return runs the
// field's action and inserts no line break.
void KXTextFieldView::doCommandBySelector(const plat::Sel& selector)
{
    static const plat::Sel insertNewline("insertNewline:");
    static const plat::Sel deleteBackwardSelector("deleteBackward:");
    if (selector == insertNewline) {
        pressReturn();
        return;
    }
    if (selector == deleteBackwardSelector) {
        deleteBackward();
        return;
    }
    plat::View::doCommandBySelector(selector);
}

// Target of the undo step. It records the present state before it puts the old one back, and that
// second registration is what makes redo possible.
void KXTextFieldView::quorRestoreFieldState(plat::Object* state)
{
    auto* kept = plat::objectCast<KXTextFieldState>(state);
    if (!kept) return;
    // Holds the snapshot while a new step is registered, since the undo manager may let go of the
    // old one before its text has been copied.
    plat::Ref<plat::Object> keepAlive = state;
    registerUndoOfCurrentState();
    string_ = kept->string;
    selection_ = kept->selection;
    updateEntry();
}

// Shared by the insertNewline: command and the entry's own action, so Return has the same effect
// by either route.
void KXTextFieldView::pressReturn()
{
    if (!action_) return;
    // The action may release the last reference to this field while it runs.
    plat::Ref<KXTextFieldView> keepAlive = this;
    // A copy: the action may clear or replace the field's action.
    auto action = action_;
    action(this);
}

// MARK: The embedded entry

KXTextFieldView::~KXTextFieldView()
{
    // The entry belongs to a control that others hold as well and can outlive this view. Unhooking
    // it stops later callbacks from reaching a destroyed object.
    if (entry_) {
        entry_->setDelegate(nullptr);
        entry_->setTarget(nullptr);
    }
}

// Swaps the embedded native control; null just detaches the present one. Passing the same entry
// again leaves it in place, so it isn't taken out of the view tree and put back.
void KXTextFieldView::setEntry(plat::NativeControlView* entry)
{
    if (entry_.get() == entry) return;
    // Moving the reference out keeps the old entry alive until it has been fully unhooked.
    if (plat::Ref<plat::NativeControlView> old = std::move(entry_)) {
        old->setDelegate(nullptr);
        old->setTarget(nullptr);
        old->setAction(plat::Sel());
        // An entry that has since been placed in another view is left there.
        if (old->superview() == this) old->removeFromSuperview();
    }
    entry_ = entry;
    if (!entry_) return;
    entry_->setDelegate(this);
    entry_->setTarget(this);
    entry_->setAction(plat::Sel("quorEntryAction:"));
    // Text and frame are set before the entry joins the view tree, so it doesn't appear with old
    // content.
    updateEntry();
    addSubview(entry_.get());
}

// Pushes the field's text and size into the entry. Both are compared first: an equal text isn't
// written again, which leaves the entry alone while the user types, as controlTextDidChange has
// already copied the same text here.
void KXTextFieldView::updateEntry()
{
    if (!entry_) return;
    if (entry_->stringValue() != string_) entry_->setStringValue(string_);
    // The entry fills the field, so its frame is the field's size at the origin, in the field's
    // own coordinates.
    const plat::Rect bounds { { 0, 0 }, frame().size };
    if (entry_->frame() != bounds) entry_->setFrame(bounds);
}

void KXTextFieldView::drawRect(plat::Rect dirtyRect)
{
    // Catches a change of the field's size, which doesn't call updateEntry by itself in this
    // class.
    updateEntry();
    plat::View::drawRect(dirtyRect);
}

void KXTextFieldView::viewDidMoveToWindow()
{
    updateEntry();
    plat::View::viewDidMoveToWindow();
}

// Carries typing from the entry back into the field. Reports from another entry are dropped, and
// so are those where the text already matches, such as an echo of updateEntry's own write.
void KXTextFieldView::controlTextDidChange(plat::NativeControlView* entry)
{
    if (entry != entry_.get() || entry->stringValue() == string_) return;
    plat::Ref<KXTextFieldView> keepAlive = this;
    // At this point the entry holds the new text but string_ still holds the old one, which is the
    // state undo has to bring back.
    registerUndoOfCurrentState();
    string_ = entry->stringValue();
    const uint64_t length = KXUTF16Length(string_);
    // The entry's real caret isn't read, so the field's selection is placed at the end of the new
    // text.
    selection_ = { length, 0 };
}

// Passes the end of editing on to the delegate, with this field as the sender in place of the
// entry.
void KXTextFieldView::controlTextDidEndEditing(plat::NativeControlView* entry)
{
    if (entry != entry_.get()) return;
    plat::Ref<KXTextFieldView> keepAlive = this;
    if (delegate_) delegate_->controlTextDidEndEditing(this);
}

void KXTextFieldView::quorEntryAction(plat::Object*) { pressReturn(); }

// MARK: - KXSystemTextField

const plat::Class& KXSystemTextField::nodeDataClass() const { return KXSystemTextFieldData::classObject(); }

// Gives null when the node data is missing or of another class. The getters then answer with an
// empty string, null, 0 or false.
KXSystemTextFieldData* KXSystemTextField::textFieldData()
{
    return plat::objectCast<KXSystemTextFieldData>(nodeData());
}

plat::Object* KXSystemTextField::queryInteractivePlayerItem()
{
    // The method returns a plain pointer, so the new object is handed to the autorelease pool to
    // stay alive for the caller. A caller that needs it longer must hold a reference.
    return plat::autoreleased(plat::make<KXInteractiveTextFieldObject>(this));
}

// MARK: Getters (the live control through the node data)

std::string KXSystemTextField::stringValue()
{
    KXSystemTextFieldData* data = textFieldData();
    return data ? data->stringValue() : std::string();
}

std::string KXSystemTextField::placeholderString()
{
    KXSystemTextFieldData* data = textFieldData();
    return data ? data->placeholderString() : std::string();
}

plat::Ref<plat::Color> KXSystemTextField::textColor()
{
    KXSystemTextFieldData* data = textFieldData();
    return data ? data->textColor() : nullptr;
}

plat::Ref<plat::Color> KXSystemTextField::backgroundColor()
{
    KXSystemTextFieldData* data = textFieldData();
    return data ? data->backgroundColor() : nullptr;
}

int64_t KXSystemTextField::quorBorderType()
{
    KXSystemTextFieldData* data = textFieldData();
    return data ? int64_t(data->borderType()) : 0;
}

bool KXSystemTextField::isQuorBordered()
{
    KXSystemTextFieldData* data = textFieldData();
    return data && data->isBordered();
}

bool KXSystemTextField::isQuorBezeled()
{
    KXSystemTextFieldData* data = textFieldData();
    return data && data->isBezeled();
}

int64_t KXSystemTextField::quorTextFieldBezelStyle()
{
    KXSystemTextFieldData* data = textFieldData();
    return data ? data->bezelStyle() : 0;
}

int64_t KXSystemTextField::quorTextAlignment()
{
    KXSystemTextFieldData* data = textFieldData();
    return data ? data->textAlignment() : 0;
}

int64_t KXSystemTextField::controlSize()
{
    KXSystemTextFieldData* data = textFieldData();
    return data ? data->controlSize() : 0;
}

bool KXSystemTextField::isSelectable()
{
    KXSystemTextFieldData* data = textFieldData();
    return data && data->isSelectable();
}

bool KXSystemTextField::isEditable()
{
    KXSystemTextFieldData* data = textFieldData();
    return data && data->isEditable();
}

// MARK: Plain setters

void KXSystemTextField::setStringValue(const std::string& value)
{
    KXSystemTextFieldData* data = textFieldData();
    // An equal value stops here, so the name templates aren't refreshed for nothing. This setter
    // registers no undo step; setQuorStringValue does.
    if (!data || value == data->stringValue()) return;
    data->setStringValue(value);
    userObjectNameBaseTemplateDidChange();
}

void KXSystemTextField::setPlaceholderString(const std::string& value)
{
    KXSystemTextFieldData* data = textFieldData();
    if (!data || value == data->placeholderString()) return;
    data->setPlaceholderString(value);
    // The placeholder is one of the strings that nameBaseTemplates offers, so a change of it can
    // change the object's name.
    userObjectNameBaseTemplateDidChange();
}

// Stores the font as given, with no undo step and no change of size. User changes go through
// setQuorFont, which ends up here.
void KXSystemTextField::setFont(plat::Font* font)
{
    if (KXSystemTextFieldData* data = textFieldData()) data->setFont(font);
}

void KXSystemTextField::setTextAlignment(int64_t alignment)
{
    if (KXSystemTextFieldData* data = textFieldData()) data->setTextAlignment(alignment);
}

void KXSystemTextField::setBezeled(bool flag)
{
    if (KXSystemTextFieldData* data = textFieldData()) data->setBezeled(flag);
}

void KXSystemTextField::setBordered(bool flag)
{
    if (KXSystemTextFieldData* data = textFieldData()) data->setBordered(flag);
}

void KXSystemTextField::setBezelStyle(int64_t style)
{
    KXSystemTextFieldData* data = textFieldData();
    if (!data) return;
    data->setBezelStyle(style);
    // Sets the height again from the size table and stores the font at the matching size; the
    // width stays.
    setSizeForControlSize();
}

// Stores the type and derives the bordered and bezeled flags from the border table. A type or
// entry that isn't found leaves both flags off.
void KXSystemTextField::setBorderType(int64_t type)
{
    KXSystemTextFieldData* data = textFieldData();
    if (!data) return;
    data->setBorderType(uint64_t(type));
    static const char* const entries[]
        = { "KXNoSystemBorder", "KXLineSystemBorder", "KXBezelSystemBorder", "KXGrooveSystemBorder" };
    // Type 2 looks up "KXBezelSystemBorder"; a type outside 0 to 3, such as 7, looks up
    // "KXUnknownSystemBorderType".
    const char* name = type >= 0 && type < 4 ? entries[type] : "KXUnknownSystemBorderType";
    // Kept in a local variable because entry points into it and is read by flagOf afterwards.
    plat::Dictionary table = textFieldBorderTypesInfo();
    const plat::Value* entry = table.find(name);
    auto flagOf = [entry](const char* key) {
        if (!entry || !entry->isDictionary()) return false;
        const plat::Value* v = entry->asDictionary().find(key);
        return v && v->isNumber() && v->asBool();
    };
    const bool bordered = flagOf("bordered");
    const bool bezeled = flagOf("bezeled");
    // Both flags are cleared first, so one left over from the previous type can't remain next to
    // the new one.
    data->setBordered(false);
    data->setBezeled(false);
    // "bordered" wins when an entry sets both.
    if (bordered)
        data->setBordered(true);
    else if (bezeled)
        data->setBezeled(true);
}

// MARK: Tables

plat::Dictionary KXSystemTextField::textFieldBorderTypesInfo()
{
    KXSystemTextFieldData* data = textFieldData();
    if (!data) return {};
    // The table is read from the resources at first use and then kept in the node data. The caller
    // receives a copy.
    if (!data->textFieldBorderTypes()) data->setTextFieldBorderTypes(resourceDictionary("KXSystemTextFieldBorders"));
    return data->textFieldBorderTypes().value_or(plat::Dictionary {});
}

plat::Dictionary KXSystemTextField::textFieldSizesInfo()
{
    KXSystemTextFieldData* data = textFieldData();
    if (!data) return {};
    // Cached in the same way as the border table. Its entries "regular", "small" and "mini" hold
    // heights.
    if (!data->textFieldSizes()) data->setTextFieldSizes(resourceDictionary("KXSystemTextFieldSizes"));
    return data->textFieldSizes().value_or(plat::Dictionary {});
}

// Applies the current control size: the height comes from the table, the width is kept, and the
// font is stored again at the new size. Call it after the control size has been stored, since it
// reads that value back.
void KXSystemTextField::setSizeForControlSize()
{
    auto* size = plat::query<KXMutableSizeAttributes>(this);
    if (!size) return;
    const int64_t control = controlSize();
    // Control sizes 0, 1 and 2 mean regular, small and mini here. Another value leaves the size
    // alone, but the font is still refreshed.
    if (control >= 0 && control <= 2) {
        static const char* const keys[] = { "regular", "small", "mini" };
        plat::Dictionary table = textFieldSizesInfo();
        const plat::Value* height = table.find(keys[control]);
        // A missing, non-numeric or non-finite entry yields a height of 0.
        const double h = height && height->isNumber() && std::isfinite(height->asDouble()) ? height->asDouble() : 0;
        size->setSize({ size->size().width, h });
    }
    // quorFont() builds the font at the size for the current control size, so storing its result
    // brings the stored font into line.
    if (plat::Ref<plat::Font> font = quorFont()) setFont(font.get());
}

// MARK: Font

float KXSystemTextField::fontSize() { return float(systemQuorFontSizeForControlSize(int(controlSize()))); }

// Combines the stored font's name with the size that the control size asks for; the stored point
// size doesn't count. If no font can be made from the name, the stored one is returned as it is.
plat::Ref<plat::Font> KXSystemTextField::quorFont()
{
    KXSystemTextFieldData* data = textFieldData();
    plat::Ref<plat::Font> stored = data ? data->font() : nullptr;
    if (!stored) return nullptr;
    plat::Ref<plat::Font> sized = plat::Font::createWithName(stored->fontName(), fontSize());
    return sized ? sized : stored;
}

// Undoable font change. It takes just the name from the given font, and the size again comes from
// the control size.
void KXSystemTextField::setQuorFont(plat::Font* font)
{
    KXSystemTextFieldData* data = textFieldData();
    if (!data || !font) return;
    plat::Ref<plat::Font> candidate = plat::Font::createWithName(font->fontName(), fontSize());
    if (!candidate) return;
    plat::Ref<plat::Font> current = data->font();
    // The comparison uses the resized candidate, so a font that differs from the current one in
    // size alone registers no step.
    if (sameFont(current.get(), candidate.get())) return;
    // The closures hold a counted reference to the old font, which keeps it alive for as long as
    // the undo step exists.
    KXSystemObject_setUndoably<plat::Font*>(
        this, candidate.get(), [current] { return current.get(); }, [this](plat::Font* const& f) { setFont(f); },
        [this, current](plat::Font* const&) { setQuorFont(current.get()); }, "Placeholder String Font",
        KXGenericFontAttribute::protocol());
}

std::string KXSystemTextField::quorFontFamily()
{
    plat::Ref<plat::Font> font = quorFont();
    return font ? font->familyName() : std::string();
}

namespace {

bool fontHasTrait(const plat::Font* font, uint64_t trait)
{
    return font && (plat::FontManager::shared().traitsOfFont(*font) & trait) != 0;
}

// Adds or removes one trait and stores the result through setQuorFont, so the change can be undone
// and keeps the control's font size. When the font manager has no matching font, the field keeps
// its present one.
void convertTrait(KXSystemTextField* field, bool flag, uint64_t trait)
{
    plat::Ref<plat::Font> font = field->quorFont();
    if (!font) return;
    plat::FontManager& fonts = plat::FontManager::shared();
    plat::Ref<plat::Font> converted
        = flag ? fonts.convertFontToHaveTrait(*font, trait) : fonts.convertFontToNotHaveTrait(*font, trait);
    if (converted) field->setQuorFont(converted.get());
}

} // namespace

bool KXSystemTextField::isQuorBold() { return fontHasTrait(quorFont().get(), plat::FontManager::BoldTrait); }
bool KXSystemTextField::isQuorItalic() { return fontHasTrait(quorFont().get(), plat::FontManager::ItalicTrait); }
bool KXSystemTextField::isQuorCondensed() { return fontHasTrait(quorFont().get(), plat::FontManager::CondensedTrait); }
bool KXSystemTextField::isQuorExpanded() { return fontHasTrait(quorFont().get(), plat::FontManager::ExpandedTrait); }
void KXSystemTextField::setQuorBold(bool flag) { convertTrait(this, flag, plat::FontManager::BoldTrait); }
void KXSystemTextField::setQuorItalic(bool flag) { convertTrait(this, flag, plat::FontManager::ItalicTrait); }
void KXSystemTextField::setQuorCondensed(bool flag) { convertTrait(this, flag, plat::FontManager::CondensedTrait); }
void KXSystemTextField::setQuorExpanded(bool flag) { convertTrait(this, flag, plat::FontManager::ExpandedTrait); }

void KXSystemTextField::setQuorFontFamily(const std::string& family)
{
    plat::Ref<plat::Font> font = quorFont();
    if (!font) return;
    if (plat::Ref<plat::Font> converted = plat::FontManager::shared().convertFontToFamily(*font, family))
        setQuorFont(converted.get());
}

plat::Ref<plat::Font> KXSystemTextField::fontForSystemFontPanelIsMultiple(bool* multiple)
{
    // The whole field has a single font, so the selection never counts as mixed.
    if (multiple) *multiple = false;
    return quorFont();
}

void KXSystemTextField::applyFontWithFontConverter(const plat::FontConverter& converter)
{
    KXSystemTextFieldData* data = textFieldData();
    plat::Ref<plat::Font> font = data ? data->font() : nullptr;
    if (!font) return;
    // setQuorFont rebuilds the font at the control's own size, so a converter can change the
    // typeface but not the point size.
    if (plat::Ref<plat::Font> converted = converter.convertFont(*font)) setQuorFont(converted.get());
}

// MARK: Undoable setters

void KXSystemTextField::setQuorStringValue(const std::string& value)
{
    // The closures below use the node data without a check, so the method must leave here when
    // there is none.
    if (!textFieldData()) return;
    KXSystemObject_setUndoably<std::string>(
        this, value, [this] { return stringValue(); },
        [this](const std::string& v) { textFieldData()->setStringValue(v); },
        [this](const std::string& v) { setQuorStringValue(v); }, "Change Text", KXTitleStringAttribute::protocol(),
        [this] { userObjectNameBaseTemplateDidChange(); });
}

// The attribute reported depends on the text at the time of the call. With an empty text it is the
// visual placeholder attribute, one of those that didCreateSystemView links to the system view.
void KXSystemTextField::setQuorPlaceholderString(const std::string& value)
{
    if (!textFieldData()) return;
    // The placeholder shows only while the field is empty.
    const plat::Protocol& attribute = stringValue().empty() ? KXSystemTextFieldVisualPlaceholderAttribute::protocol()
                                                            : KXSystemTextFieldPlaceholderAttribute::protocol();
    KXSystemObject_setUndoably<std::string>(
        this, value, [this] { return placeholderString(); },
        [this](const std::string& v) { textFieldData()->setPlaceholderString(v); },
        [this](const std::string& v) { setQuorPlaceholderString(v); }, "Change Placeholder String", attribute,
        [this] { userObjectNameBaseTemplateDidChange(); });
}

void KXSystemTextField::replaceObjectStringInRanges(const std::string& string, const std::vector<plat::Range>& ranges)
{
    // The new string is built with all ranges replaced and set once, so a replacement of many
    // matches is a single undo step.
    setQuorStringValue(KXSystemObject_stringReplacingRanges(stringValue(), ranges, string));
}

void KXSystemTextField::setQuorBezeled(bool flag)
{
    // The undoable setters from here on follow one pattern: read the old value, write through the
    // plain setter, and come back through the undoable one on undo.
    if (!textFieldData()) return;
    KXSystemObject_setUndoably<bool>(
        this, flag, [this] { return isQuorBezeled(); }, [this](const bool& v) { setBezeled(v); },
        [this](const bool& v) { setQuorBezeled(v); }, "Change Bezel Style",
        KXSystemTextFieldBezeledAttribute::protocol());
}

void KXSystemTextField::setQuorBordered(bool flag)
{
    if (!textFieldData()) return;
    KXSystemObject_setUndoably<bool>(
        this, flag, [this] { return isQuorBordered(); }, [this](const bool& v) { setBordered(v); },
        [this](const bool& v) { setQuorBordered(v); }, "Change Boreder Type",
        KXSystemTextFieldBorderedAttribute::protocol());
}

void KXSystemTextField::setQuorTextAlignment(int64_t alignment)
{
    if (!textFieldData()) return;
    KXSystemObject_setUndoably<int64_t>(
        this, alignment, [this] { return quorTextAlignment(); }, [this](const int64_t& v) { setTextAlignment(v); },
        [this](const int64_t& v) { setQuorTextAlignment(v); }, "Text Alignment",
        KXSystemTextFieldAlignmentAttribute::protocol());
}

void KXSystemTextField::setQuorTextFieldBezelStyle(int64_t style)
{
    if (!textFieldData()) return;
    KXSystemObject_setUndoably<int64_t>(
        this, style, [this] { return quorTextFieldBezelStyle(); }, [this](const int64_t& v) { setBezelStyle(v); },
        [this](const int64_t& v) { setQuorTextFieldBezelStyle(v); }, "Bezel Style",
        KXSystemTextFieldBezelStyleAttribute::protocol());
}

// Writes through setBorderType, so a change and its undo both derive the bordered and bezeled
// flags from the table again.
void KXSystemTextField::setQuorBorderType(int64_t type)
{
    if (!textFieldData()) return;
    KXSystemObject_setUndoably<int64_t>(
        this, type, [this] { return quorBorderType(); }, [this](const int64_t& v) { setBorderType(v); },
        [this](const int64_t& v) { setQuorBorderType(v); }, "Change Border Type",
        KXSystemTextFieldBorderTypeAttribute::protocol());
}

void KXSystemTextField::setBackgroundColor(plat::Color* color)
{
    KXSystemTextFieldData* data = textFieldData();
    if (!data) return;
    // Colours compare by identity: an equal colour of another object is a step.
    plat::Ref<plat::Color> old = backgroundColor();
    // The undo closure ignores the value it is passed and uses the captured reference, which keeps
    // the old colour object alive and restores that very object.
    KXSystemObject_setUndoably<plat::Color*>(
        this, color, [old] { return old.get(); }, [data](plat::Color* const& c) { data->setBackgroundColor(c); },
        [this, old](plat::Color* const&) { setBackgroundColor(old.get()); }, "Background Color",
        KXBackgroundColorAttribute::protocol());
}

void KXSystemTextField::setTextColor(plat::Color* color)
{
    KXSystemTextFieldData* data = textFieldData();
    if (!data) return;
    plat::Ref<plat::Color> old = textColor();
    KXSystemObject_setUndoably<plat::Color*>(
        this, color, [old] { return old.get(); }, [data](plat::Color* const& c) { data->setTextColor(c); },
        [this, old](plat::Color* const&) { setTextColor(old.get()); }, "Text Color", KXTextColorAttribute::protocol());
}

// The closing step resizes the field after the new value is stored. Undo comes back through this
// method, so height and font follow the old control size again.
void KXSystemTextField::setControlSize(int64_t size)
{
    KXSystemTextFieldData* data = textFieldData();
    if (!data) return;
    KXSystemObject_setUndoably<int64_t>(
        this, size, [this] { return controlSize(); }, [data](const int64_t& v) { data->setControlSize(v); },
        [this](const int64_t& v) { setControlSize(v); }, "Change Control Size",
        KXSystemControlSizeAttribute::protocol(), [this] { setSizeForControlSize(); });
}

// MARK: Player flags

bool KXSystemTextField::canBeDraggable()
{
    // This answer and the next two depend on the editable and selectable flags, which is why
    // setPlayerFlag compares them before and after a change.
    return KXSystemObject::canBeDraggable() && !isEditable() && !isSelectable();
}

bool KXSystemTextField::canBeResizable()
{
    return KXSystemObject::canBeResizable() && !isEditable() && !isSelectable();
}

bool KXSystemTextField::canBeRotatable()
{
    return KXSystemObject::canBeRotatable() && !isEditable() && !isSelectable();
}

void KXSystemTextField::setEditable(bool flag) { setPlayerFlag(flag, true); }

void KXSystemTextField::setSelectable(bool flag) { setPlayerFlag(flag, false); }

// Common path of setEditable and setSelectable; the second argument picks the flag. It registers
// undo, tells observers before and after the change, and then reports the draggable, resizable and
// rotatable attributes whose answer has changed.
void KXSystemTextField::setPlayerFlag(bool flag, bool editable)
{
    KXSystemTextFieldData* data = textFieldData();
    if (!data || flag == (editable ? isEditable() : isSelectable())) return;
    // Observers run during the notifications below and may release the field, which is still used
    // after them.
    plat::Ref<KXSystemTextField> keep(this);
    // Read before the change, as the comparisons at the end need the old answers.
    const bool draggable = canBeDraggable();
    const bool resizable = canBeResizable();
    const bool rotatable = canBeRotatable();
    // An unchanged flag has already returned above, so the old value must be the opposite of the
    // new one.
    const bool oldFlag = !flag;
    const bool selectable = isSelectable();
    if (plat::UndoManager* undo = undoManager()) {
        // Making a field editable makes it selectable too: undo restores both.
        if (editable) undo->registerUndo(this, [this, selectable] { setSelectable(selectable); });
        // Registered after the selectable step so that, with the last step undone first, the
        // editable flag is restored before it. Setting editable to true turns selectable on, so
        // the selectable value has to be written last to stick.
        undo->registerUndo(this, [this, oldFlag, editable] { setPlayerFlag(oldFlag, editable); });
        undo->setActionName(KXLocalizedUndoActionName(editable ? "Change Editabling" : "Change Selectabling"));
    }
    const plat::Protocol& attribute
        = editable ? KXSystemEditableAttribute::protocol() : KXSystemTextFieldSelectableAttribute::protocol();
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &attribute);
    if (editable) {
        data->setEditable(flag);
        // Turning editable on turns selectable on too; turning it off leaves selectable as it is.
        if (flag) data->setSelectable(true);
    } else {
        data->setSelectable(flag);
    }
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &attribute);
    // A draggable field that becomes editable goes from true to false and is reported. If it was
    // already selectable, the answer was false before and after, and nothing is sent.
    if (draggable != canBeDraggable())
        notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXCardObjectDraggableAttribute::protocol());
    if (resizable != canBeResizable())
        notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXCardObjectResizableAttribute::protocol());
    if (rotatable != canBeRotatable())
        notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXCardObjectRotatableAttribute::protocol());
}

// MARK: Sizing

plat::Rect KXSystemTextField::untransformedTitleRect()
{
    auto* geometry = plat::query<KXGeometryAttributes>(this);
    KXSystemTextFieldData* data = textFieldData();
    KXSystemControl* control = data ? data->systemTextFieldForGetAccessor() : nullptr;
    plat::NativeControlView* widget = control ? control->nativeView() : nullptr;
    if (!geometry || !widget) return {};
    return widget->titleRectForBounds({ {}, geometry->size() });
}

// Takes the native cell's size in the directions asked for and keeps the present size in the
// others.
void KXSystemTextField::quorSizeToFitContentHorizontallyVertically(bool horizontally, bool vertically)
{
    auto* geometry = plat::query<KXMutableGeometryAttributes>(this);
    KXSystemTextFieldData* data = textFieldData();
    KXSystemControl* control = data ? data->systemTextFieldForGetAccessor() : nullptr;
    plat::NativeControlView* widget = control ? control->nativeView() : nullptr;
    if (!geometry) return;
    const plat::Size cell = widget ? widget->cellSize() : plat::Size {};
    const plat::Size size = geometry->size();
    double x = 0;
    if (horizontally) {
        const int64_t alignment = quorTextAlignment();
        // The fixed point follows the text alignment: 1 gives the edge at 1.0, 2 and 3 the middle
        // at 0.5, and other values the edge at 0. Vertically it is always the middle.
        x = alignment == 1 ? 1.0 : (alignment == 2 || alignment == 3) ? 0.5 : 0.0;
    }
    geometry->setSizeAboutRelativePoint(
        { horizontally ? cell.width : size.width, vertically ? cell.height : size.height }, { x, 0.5 });
}

std::string KXSystemTextField::quorSizeMinValue()
{
    KXSystemTextFieldData* data = textFieldData();
    KXSystemControl* control = data ? data->systemTextFieldForGetAccessor() : nullptr;
    plat::NativeControlView* widget = control ? control->nativeView() : nullptr;
    plat::Dictionary table = textFieldSizesInfo();
    const plat::Value* mini = table.find("mini");
    return KXStringFromSize(
        { widget ? widget->cellSize().height : 0, mini && mini->isNumber() ? mini->asDouble() : 0 });
}

// MARK: Search metadata

std::vector<std::string> KXSystemTextField::supportedMDAttributes()
{
    std::vector<std::string> attributes = KXSystemObject::supportedMDAttributes();
    // The base class may already list the attribute; the check avoids a duplicate.
    if (std::find(attributes.begin(), attributes.end(), "kMDItemTextContent") == attributes.end())
        attributes.push_back("kMDItemTextContent");
    return attributes;
}

plat::Array KXSystemTextField::valuesForMDAttribute(const std::string& attribute)
{
    plat::Array values = KXSystemObject::valuesForMDAttribute(attribute);
    // Adds the field's text to the values of the base class; an empty text adds nothing.
    if (attribute == "kMDItemTextContent")
        if (std::string text = objectString(); !text.empty()) values.push_back(plat::Value(text));
    return values;
}

// MARK: Storing

std::vector<std::string> KXSystemTextField::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXSystemObject::keysForExtraLoadingWithCodingContext(context);
    extraAppendKeys(keys,
        { "borderType", "placeholderString", "stringValue", "font", extraKeyForMultiRepresentations("textColor"),
            extraKeyForMultiRepresentations("backgroundColor"), "bezelStyle", "textAlignment", "controlSize",
            "selectable", "editable" });
    return keys;
}

void KXSystemTextField::loadExtraDictionaryRepresentationWithCodingContext(
    const plat::Value& dictionary, const EXCodingContext* context)
{
    KXSystemObject::loadExtraDictionaryRepresentationWithCodingContext(dictionary, context);
    // Runs after the base class has loaded the values, because height and font size are derived
    // from the loaded control size.
    setSizeForControlSize();
}

void KXSystemTextField::didLoadExtraDictionaryRepresentation(const EXCodingContext* context)
{
    KXSystemObject::didLoadExtraDictionaryRepresentation(context);
    // Setting the type to its own value looks idle, but it runs the border table again. The
    // bordered and bezeled flags aren't among the keys this class adds, so they have to be derived
    // from the type.
    setBorderType(quorBorderType());
}

// The text comes before the placeholder, and empty strings are left out, so a field with neither
// offers no name.
std::vector<std::string> KXSystemTextField::nameBaseTemplates()
{
    std::vector<std::string> names;
    if (std::string value = stringValue(); !value.empty()) names.push_back(value);
    if (std::string placeholder = placeholderString(); !placeholder.empty()) names.push_back(placeholder);
    return names;
}

void KXSystemTextField::didCreateSystemView()
{
    // Control size and the editable flag are not in this list of attributes linked to the system
    // view.
    linkSystemViewTo({ &KXSystemTextFieldVisualPlaceholderAttribute::protocol(),
        &KXSystemTextFieldBorderTypeAttribute::protocol(), &KXSystemTextFieldBezelStyleAttribute::protocol(),
        &KXSystemTextFieldAlignmentAttribute::protocol(), &KXSystemTextFieldSelectableAttribute::protocol(),
        &KXSystemTextFieldBorderedAttribute::protocol(), &KXSystemTextFieldBezeledAttribute::protocol(),
        &KXBackgroundColorAttribute::protocol(), &KXTextColorAttribute::protocol() });
    // A change of the text is a change of the string value too.
    linkAttributeToAttribute(&KXStringValueAttribute::protocol(), &KXTitleStringAttribute::protocol());
}

// MARK: Field editors of the player

plat::Ref<KXTextFieldView> KXSystemTextField::addFieldEditorView()
{
    auto* size = plat::query<KXSizeAttributes>(this);
    plat::Ref<KXTextFieldView> field = KXTextFieldView::create({ { 0, 0 }, size ? size->size() : plat::Size {} });
    // The text is set first because setEntry copies it into the entry.
    field->setStringValue(stringValue());
    plat::Ref<plat::Object> duplicate = addDuplicateQuorSystemView();
    // If the duplicate isn't a KXSystemControl, the field has no entry and works on its own string
    // alone.
    if (auto* control = plat::objectCast<KXSystemControl>(duplicate.get())) field->setEntry(control->nativeView());
    // Field and duplicate are kept together, so that removing the field also finds the control
    // view made for it.
    fieldEditors_.push_back({ field, duplicate });
    return field;
}

// Undoes addFieldEditorView for one field; a field that isn't in the list is ignored.
void KXSystemTextField::removeFieldEditorView(KXTextFieldView* field)
{
    auto found = std::find_if(
        fieldEditors_.begin(), fieldEditors_.end(), [&](const FieldEditor& e) { return e.field.get() == field; });
    if (found == fieldEditors_.end()) return;
    // Moved out before the erase, which would otherwise destroy the pair. The local copy keeps
    // field and duplicate alive through the steps below.
    FieldEditor editor = std::move(*found);
    fieldEditors_.erase(found);
    // The entry is unhooked from the field before its control view is removed, so the removal
    // can't call back into the field.
    editor.field->setEntry(nullptr);
    if (editor.duplicate) removeDuplicateQuorSystemView(editor.duplicate.get());
}
