/*
 * Keeps a styled text in a text storage and changes it in steps that can be undone. The factories
 * resolve their source to an attributed string plus a flag that tells a real text from the blank
 * standing for an empty one, and storage and flag must stay in step. Replacement requests go down
 * to primitives that clamp the range, register the old text for undo, announce the change, edit
 * the storage and report it. The named report of replaced text is sent outside the undoable
 * primitives, so undo does not repeat it. Without a parent, changes still happen, but with no
 * undo.
 */
#include "deckcore/text/KXCoreText.h"

#include "deckcore/text/NSDictionary+KXCoreTextAttributes.h"
#include "deckcore/util/text/NSAttributedString+KXExtensions.h"
#include "deckcore/util/text/NSTextStorage+KXExtensions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Exception.h"

#include <cmath>

// MARK: Making stores

KXCoreText::KXCoreText()
    : textStorage_(plat::TextStorage::create())
{
    // Gives the storage length 1 from the start, which agrees with containsDummyString_ starting
    // as true.
    textStorage_->setAttributedString(*dummyAttributedStringWithAttributes({}));
}

KXCoreText::~KXCoreText() = default;

plat::Ref<KXCoreText> KXCoreText::createWithAttributes(const plat::Value& source)
{
    return createWithAttributedStringDummyString(*dummyAttributedStringWithAttributes(source), true);
}

plat::Ref<KXCoreText> KXCoreText::createWithAttributedString(const plat::AttributedString& string)
{
    if (string.length() == 0) return createWithAttributes({});
    return createWithAttributedStringDummyString(string, false);
}

plat::Ref<KXCoreText> KXCoreText::createWithStringAttributes(const std::string& string, const plat::Value& source)
{
    if (string.empty()) return createWithAttributes(source);
    return createWithAttributedStringDummyString(
        *plat::AttributedString::createWithUTF8(string, textAttributesOfSourceOrNull(source)), false);
}

plat::Ref<KXCoreText> KXCoreText::createWithText(const plat::Value& text)
{
    // An empty text is passed on as the attribute source, so its attributes survive although it
    // has no characters to copy.
    if (isEmptyText(text)) return createWithAttributes(text);
    bool dummy = false;
    // The answer may be another store's live storage. That is fine here because the factory below
    // copies the contents into the new store's own storage.
    plat::Ref<plat::AttributedString> string = getAttributedStringNoCopyDummyStringFromText(&dummy, text);
    // A text that resolves to nothing yields an empty store here, whereas
    // quorReplaceTextUndoActionName raises for it.
    if (!string) return createWithAttributes({});
    return createWithAttributedStringDummyString(*string, dummy);
}

plat::Ref<KXCoreText> KXCoreText::createWithAttributedStringDummyString(
    const plat::AttributedString& string, bool dummy)
{
    auto text = plat::make<KXCoreText>();
    // The storage never goes without a character: an empty string keeps the blank made above.
    if (string.length() > 0) {
        text->textStorage_->setAttributedString(string);
        // The flag is set only along with the characters. If the string is empty, the
        // constructor's blank and its true flag both stay, whatever `dummy` says.
        text->containsDummyString_ = dummy;
    }
    return text;
}

// MARK: Parent

void KXCoreText::setParent(KXCoreTextParent* parent)
{
    // Setting the same parent again does not ask for its reports again, so a mask that changes
    // later goes unnoticed until another parent, or null, has been set in between.
    if (parent == parent_) return;
    // Cleared before the null check, so that a store without a parent keeps no wishes of the
    // former one.
    coreTextFlags_ = {};
    parent_ = parent;
    if (!parent_) return;
    // The mask is split into one flag per report. A mask of 5, for example, is 1 + 4 and turns on
    // the two will-change reports, leaving both did-change reports off.
    const uint32_t reports = parent_->optionalTextReports();
    coreTextFlags_.parentIsNotifiedOfWillChangeText = (reports & KXCoreTextParent::WillChangeText) != 0;
    coreTextFlags_.parentIsNotifiedOfDidChangeText = (reports & KXCoreTextParent::DidChangeText) != 0;
    coreTextFlags_.parentIsNotifiedOfWillChangeAttributes = (reports & KXCoreTextParent::WillChangeAttributes) != 0;
    coreTextFlags_.parentIsNotifiedOfDidChangeAttributes = (reports & KXCoreTextParent::DidChangeAttributes) != 0;
}

// The pointer to the parent is raw, so an owner that goes away before the store has to call
// setParent with null first. A null answer here means that changes are made without registering
// undo.
plat::UndoManager* KXCoreText::undoManager() const { return parent_ ? parent_->undoManager() : nullptr; }

// MARK: Text

std::string KXCoreText::quorString() { return containsDummyString_ ? std::string() : textStorage_->string(); }

// The real text is handed out as the live storage, so a caller that holds on to it sees later
// edits. Use copiedRealAttributedString for a snapshot.
plat::Ref<plat::AttributedString> KXCoreText::quorText() const
{
    if (containsDummyString_) return plat::AttributedString::create();
    return textStorage_;
}

// Counts the blank too: an empty store answers {0, 1}, which lets attribute changes reach the
// typing attributes.
plat::Range KXCoreText::wholeRange() const { return { 0, textStorage_->length() }; }

plat::Ref<plat::AttributedString> KXCoreText::copiedRealAttributedString() const
{
    return plat::AttributedString::createWithAttributedString(*textStorage_);
}

plat::Ref<plat::AttributedString> KXCoreText::copiedRealAttributedStringFromRange(plat::Range range) const
{
    return textStorage_->attributedSubstringFromRange(range);
}

void KXCoreText::setSerializedText(const plat::AttributedString* text)
{
    // A stored text without characters would leave the storage empty; the blank in the null
    // attributes stands in for it, as for any empty text.
    if (!text || text->length() == 0) {
        textStorage_->setAttributedString(*dummyAttributedStringWithAttributes({}));
        containsDummyString_ = true;
        return;
    }
    // The flag is left alone here because it is stored under a key of its own. A new store still
    // has it true, so whoever loads characters must also call setTextStorageContainsDummyString,
    // or quorString goes on answering an empty string.
    textStorage_->setAttributedString(*text);
}

// MARK: Sizes

plat::Size KXCoreText::quorRequiredSizeToFitWidthFixedWidth(float width, bool fixedWidth)
{
    return quorSizeForTextStorage(*textStorage_, width, fixedWidth);
}

plat::Size KXCoreText::quorRequiredSizeForTextBlockOfHeightMaximumWidth(float height, float maximumWidth)
{
    return quorTextBlockSizeForTextStorage(*textStorage_, height, maximumWidth);
}

plat::Size KXCoreText::quorSizeForTextWithWidthFixedWidth(const KXCoreText* text, float width, bool fixedWidth)
{
    if (!text) return {};
    // The size and shadow getters are not const in the interface, hence the cast.
    auto* store = const_cast<KXCoreText*>(text);
    plat::Size size = store->quorRequiredSizeToFitWidthFixedWidth(width, fixedWidth);
    // The sign of the offset does not matter: a height of -2.5 becomes 2.5 and then 3 extra
    // points. An offset that is not finite fails the test below and adds nothing, which keeps the
    // size usable for layout.
    const double shadow = std::ceil(std::fabs(store->quorShadowOffset().height));
    if (std::isfinite(shadow)) size.height += shadow;
    return size;
}

plat::Size KXCoreText::quorSizeForTextBlockOfHeightMaxWidth(const KXCoreText* text, float height, float maxWidth)
{
    if (!text) return {};
    return const_cast<KXCoreText*>(text)->quorRequiredSizeForTextBlockOfHeightMaximumWidth(height, maxWidth);
}

plat::Size KXCoreText::quorSizeForTextWithOptions(
    const KXCoreText* text, const KXTextObjectAutoresizingOptions& options)
{
    if (!text) return {};
    if (!options.fixedHeight) return quorSizeForTextWithWidthFixedWidth(text, options.width, options.fixedWidth);
    // A height the user fixed keeps the box, whether or not the width is fixed too: the text-block
    // size is always zero, and asking it would shrink the object to nothing.
    return quorSizeForTextWithFixedHeight(options.width, options.height);
}

// MARK: Background

plat::Ref<plat::Color> KXCoreText::quorTextBackgroundColor()
{
    // Switching the background off hides the colour but keeps it, so switching it on again brings
    // the same colour back.
    return hasBackgroundColor_ ? backgroundColor_ : nullptr;
}

void KXCoreText::setBackgroundColorUndoActionName(plat::Color* color, const std::string& actionName)
{
    // Colours are compared by identity. An equal colour in another object still counts as a
    // change.
    if (color == backgroundColor_.get()) return;
    backgroundColor_ = color;
    if (hasBackgroundColor_ && parent_)
        parent_->textDidChangeTextBlockAttributeWithUndoActionName(this, KXCoreTextBackgroundColorKey, actionName);
}

void KXCoreText::setQuorTextBackgroundColorUndoActionName(plat::Color* color, const std::string& actionName)
{
    // Tested before registering, since the plain setter below would return early for the same
    // colour and leave an undo step that does nothing.
    if (color == backgroundColor_.get()) return;
    if (plat::UndoManager* undo = undoManager()) {
        // The old colour is held by reference count inside the closure. Undo calls this same
        // method, which registers the opposite change and so provides redo. The step is not named
        // here; the name only travels on to the parent's report.
        undo->registerUndo(this, [this, old = backgroundColor_, actionName] {
            setQuorTextBackgroundColorUndoActionName(old.get(), actionName);
        });
    }
    setBackgroundColorUndoActionName(color, actionName);
}

void KXCoreText::setHasBackgroundUndoActionName(bool flag, const std::string& actionName)
{
    if (flag == hasBackgroundColor_) return;
    if (plat::UndoManager* undo = undoManager()) {
        undo->registerUndo(
            this, [this, old = hasBackgroundColor_, actionName] { setHasBackgroundUndoActionName(old, actionName); });
    }
    hasBackgroundColor_ = flag;
    // Told for switching on and for switching off, unlike a colour change, which is reported only
    // while the background is on.
    if (parent_)
        parent_->textDidChangeTextBlockAttributeWithUndoActionName(this, KXCoreTextHasBackgroundKey, actionName);
}

// MARK: Reports

// Names the step after registering it: with grouping by event the step's group opens with its
// first registration, and a name given before then would name nothing.
void KXCoreText::KXCoreText_nameUndo(plat::UndoManager* undo, const std::string& actionName)
{
    if (undo && !actionName.empty()) undo->setActionName(actionName);
}

void KXCoreText::KXCoreText_willChangeText()
{
    if (parent_ && coreTextFlags_.parentIsNotifiedOfWillChangeText) parent_->textWillChangeText(this);
}

// Observers of the notification hear of the change before the parent does. The notification goes
// out even without a parent, while the report depends on the flag read in setParent.
void KXCoreText::KXCoreText_didChangeText()
{
    plat::NotificationCenter::defaultCenter().postNotificationName(KXCoreTextDidChangeTextNotification, this);
    if (parent_ && coreTextFlags_.parentIsNotifiedOfDidChangeText) parent_->textDidChangeText(this);
}

void KXCoreText::KXCoreText_willChangeAttributes()
{
    if (parent_ && coreTextFlags_.parentIsNotifiedOfWillChangeAttributes) parent_->textWillChangeAttributes(this);
}

void KXCoreText::KXCoreText_didChangeAttributes()
{
    plat::NotificationCenter::defaultCenter().postNotificationName(KXCoreTextDidChangeAttributesNotification, this);
    if (parent_ && coreTextFlags_.parentIsNotifiedOfDidChangeAttributes) parent_->textDidChangeAttributes(this);
}

// MARK: Change primitives

void KXCoreText::quorUndoableReplaceTextInRangeWithStringToSetDummyStringUndoActionName(
    plat::Range range, const plat::AttributedString& string, bool dummy, const std::string& actionName)
{
    const plat::Range whole = wholeRange();
    // Clamps instead of failing. In a storage of 10 characters {8, 5} becomes {8, 2}, and {12, 3}
    // becomes {10, 0}, an insertion at the end. The location must be clamped first, or the
    // subtraction below could wrap around.
    range.location = std::min<uint64_t>(range.location, whole.length);
    range.length = std::min<uint64_t>(range.length, whole.length - range.location);
    // The new text is copied before anything is registered or changed: a text that cannot be
    // copied (the copy raises) leaves the store and its undo as they were. It may be the storage.
    plat::Ref<plat::AttributedString> incoming = plat::objectCast<plat::AttributedString>(string.copyObject());
    if (!incoming) return;
    // Only a replacement of everything needs the blank. An empty text over part of the storage is
    // a plain deletion and leaves characters behind. The first character can be read because the
    // storage is not empty, and the caller's flag is overruled.
    if (incoming->length() == 0 && range.length == whole.length) {
        // Never empty: the blank in the attributes of the text it replaces takes its place.
        incoming = dummyAttributedStringWithAttributes(plat::Value(copiedRealAttributedStringFromRange({ 0, 1 })));
        dummy = true;
    }
    if (plat::UndoManager* undo = undoManager()) {
        // Undo runs when the new text is in place, so its range has the new length. Replacing {2,
        // 3} with seven characters registers {2, 7} together with the three old characters. It is
        // computed after the blank was substituted, so that the blank is counted as well.
        const plat::Range replaced { range.location, incoming->length() };
        // Registered before the edit, while the old characters and the old flag can still be read.
        // Restoring the flag makes undo of typing into an empty text return to an empty text, not
        // to a real blank.
        undo->registerUndo(this,
            [this, replaced, old = copiedRealAttributedStringFromRange(range), oldDummy = containsDummyString_,
                actionName] {
                quorUndoableReplaceTextInRangeWithStringToSetDummyStringUndoActionName(
                    replaced, *old, oldDummy, actionName);
            });
        KXCoreText_nameUndo(undo, actionName);
    }
    KXCoreText_willChangeText();
    textStorage_->replaceCharactersInRange(range, *incoming);
    // Set before the did-change report, so that listeners asking isQuorEmpty or quorString get
    // answers that fit the new characters.
    containsDummyString_ = dummy;
    KXCoreText_didChangeText();
}

void KXCoreText::quorUndoableReplaceTextToSetDummyStringUndoActionName(
    const plat::AttributedString& string, bool dummy, const std::string& actionName)
{
    quorUndoableReplaceTextInRangeWithStringToSetDummyStringUndoActionName(wholeRange(), string, dummy, actionName);
}

void KXCoreText::quorUndoableReplaceAttributesUndoActionName(
    const plat::AttributedString& text, const std::string& actionName)
{
    // An attribute change keeps the characters; a text of another length is not one.
    if (text.length() == 0) return;
    // Copied first, so the change does not read from the storage it is overwriting when the caller
    // passes that storage in.
    plat::Ref<plat::AttributedString> incoming = plat::objectCast<plat::AttributedString>(text.copyObject());
    if (!incoming) return;
    // Capturing by reference is enough, as the change runs before this call returns.
    KXCoreText_changeAllAttributes([&] { textStorage_->setAttributedString(*incoming); }, actionName);
}

void KXCoreText::quorUndoableApplyAttributeValueUndoActionName(
    const std::string& attribute, const plat::Value& value, const std::string& actionName)
{
    applyAttributeToWholeText(attribute, value, actionName, false);
}

void KXCoreText::quorUndoableApplyActualAttributeValueUndoActionName(
    const std::string& attribute, const plat::Value& value, const std::string& actionName)
{
    applyAttributeToWholeText(attribute, value, actionName, true);
}

void KXCoreText::applyAttributeToWholeText(
    const std::string& attribute, const plat::Value& value, const std::string& actionName, bool actual)
{
    const plat::Range whole = wholeRange();
    if (plat::UndoManager* undo = undoManager()) {
        // A single old value is kept, and undo writes it over the whole text. This suits only an
        // attribute with one value throughout: runs of 12 and 18 points would come back alike.
        // Mixed values need KXCoreText_changeAllAttributes, which keeps the whole text. `actual`
        // affects only how the old value is read, not how the new one is written.
        plat::Value old = actual ? quorActualAttribute(*textStorage_, attribute, whole)
                                 : quorAttribute(*textStorage_, attribute, whole);
        undo->registerUndo(this, [this, attribute, old, actionName, actual] {
            applyAttributeToWholeText(attribute, old, actionName, actual);
        });
        KXCoreText_nameUndo(undo, actionName);
    }
    KXCoreText_willChangeAttributes();
    quorApplyAttribute(*textStorage_, attribute, value, whole);
    KXCoreText_didChangeAttributes();
}

// Registers the whole attributed text as the undo, then changes it.
void KXCoreText::KXCoreText_changeAllAttributes(const std::function<void()>& change, const std::string& actionName)
{
    if (plat::UndoManager* undo = undoManager()) {
        // The copy is made as the closure is built, before `change` touches the storage. Undo goes
        // through the replace primitive, which comes back here and registers the redo.
        undo->registerUndo(this, [this, old = copiedRealAttributedString(), actionName] {
            quorUndoableReplaceAttributesUndoActionName(*old, actionName);
        });
        KXCoreText_nameUndo(undo, actionName);
    }
    KXCoreText_willChangeAttributes();
    // The bracket lets the storage handle however many edits `change` makes as one.
    textStorage_->beginEditing();
    change();
    textStorage_->endEditing();
    KXCoreText_didChangeAttributes();
}

// MARK: Replacing the text

void KXCoreText::quorReplaceTextUndoActionName(const plat::Value& text, const std::string& actionName)
{
    // Null is left to the resolver further down, which answers with the blank in the null
    // attributes. Other empty texts come through here so that they can serve as the attribute
    // source.
    if (!text.isNull() && isEmptyText(text)) {
        const plat::Object* object = text.asObject();
        std::string string;
        if (auto* interface = plat::query<KXCoreTextInterface>(const_cast<plat::Object*>(object)))
            string = interface->quorString();
        quorReplaceTextWithStringAttributesUndoActionName(string, text, actionName);
        return;
    }
    bool dummy = false;
    // Asking for no copy is enough, even when the text is this very store, because the primitive
    // copies its input before it changes the storage.
    plat::Ref<plat::AttributedString> string = getAttributedStringNoCopyDummyStringFromText(&dummy, text);
    if (!string) plat::Exception::raise("NSInvalidArgumentException", "KXCoreText: the text is not a styled text");
    quorReplaceTextToSetDummyStringUndoActionName(*string, dummy, actionName);
}

void KXCoreText::quorReplaceTextToSetDummyStringUndoActionName(
    const plat::AttributedString& text, bool dummy, const std::string& actionName)
{
    quorUndoableReplaceTextToSetDummyStringUndoActionName(text, dummy, actionName);
    // Sent here and not in the primitive: undo calls the primitive directly and thus skips this
    // report.
    if (parent_) parent_->textDidChangeTextWithUndoActionName(this, actionName);
}

void KXCoreText::quorReplaceTextWithStringAttributesUndoActionName(
    std::string_view string, const plat::Value& source, const std::string& actionName)
{
    if (!string.empty()) {
        quorReplaceTextToSetDummyStringUndoActionName(
            *plat::AttributedString::createWithUTF8(string, textAttributesOfSourceOrNull(source)), false, actionName);
    } else {
        quorReplaceTextToSetDummyStringUndoActionName(*dummyAttributedStringWithAttributes(source), true, actionName);
    }
}

void KXCoreText::quorReplaceTextWithStringUndoActionName(std::string_view string, const std::string& actionName)
{
    if (!string.empty())
        KXCoreText_replaceTextWithStringInRange(string, wholeRange(), false, actionName);
    else
        KXCoreText_replaceTextWithStringInRange(" ", wholeRange(), true, actionName);
}

void KXCoreText::quorReplaceTextWithStringInRangeUndoActionName(
    std::string_view string, plat::Range range, const std::string& actionName)
{
    // The blank put in for an empty string is real text here. Replacing {0, 5} of a five-character
    // text with an empty string leaves a store that is not empty and whose quorString is " ".
    KXCoreText_replaceTextWithStringInRange(string.empty() ? std::string_view(" ") : string, range, false, actionName);
}

// Primitive 1 with a plain string: the new characters take the attributes the storage's plain
// replacement gives them (those of the first replaced character, else a neighbour's).
void KXCoreText::KXCoreText_replaceTextWithStringInRange(
    std::string_view string, plat::Range range, bool dummy, const std::string& actionName)
{
    const plat::Range whole = wholeRange();
    range.location = std::min<uint64_t>(range.location, whole.length);
    range.length = std::min<uint64_t>(range.length, whole.length - range.location);
    // Ranges count UTF-16 units, so the length must be taken after converting: "é" is two bytes in
    // UTF-8 but one unit, and an emoji of four bytes is two units. Using the byte count would make
    // undo replace too much.
    const std::u16string characters = plat::AttributedString::createWithUTF8(string)->characters();
    if (plat::UndoManager* undo = undoManager()) {
        const plat::Range replaced { range.location, characters.size() };
        undo->registerUndo(this,
            [this, replaced, old = copiedRealAttributedStringFromRange(range), oldDummy = containsDummyString_,
                actionName] {
                // Undo uses the attributed primitive, as the old characters must return with their
                // own attributes. Redo then runs through that primitive too, with the attributed
                // text copied at undo.
                quorUndoableReplaceTextInRangeWithStringToSetDummyStringUndoActionName(
                    replaced, *old, oldDummy, actionName);
            });
        KXCoreText_nameUndo(undo, actionName);
    }
    KXCoreText_willChangeText();
    textStorage_->replaceCharactersInRange(range, std::u16string_view(characters));
    containsDummyString_ = dummy;
    KXCoreText_didChangeText();
    // This report is safe from repetition by undo, since the closure above does not lead back to
    // this method.
    if (parent_) parent_->textDidChangeTextWithUndoActionName(this, actionName);
}

// MARK: Resolving texts

bool KXCoreText::isEmptyText(const plat::Value& text)
{
    if (text.isNull()) return true;
    plat::Object* object = text.asObject();
    if (auto* string = plat::objectCast<plat::AttributedString>(object)) return string->length() == 0;
    if (auto* interface = plat::query<KXCoreTextInterface>(object)) return interface->isQuorEmpty();
    // Anything else counts as not empty, including an object that merely answers `textStorage`
    // with an empty storage. Such a text still ends as the blank, because the factory and the
    // replace primitive each check the length themselves.
    return false;
}

plat::Ref<plat::AttributedString> KXCoreText::getAttributedStringDummyStringShouldCopyFromText(
    bool* dummy, bool shouldCopy, const plat::Value& text)
{
    bool isDummy = false;
    plat::Ref<plat::AttributedString> answer;
    plat::Object* object = text.asObject();
    // Stores are tested before emptiness, so an empty store gives its own blank and flag and no
    // new blank is built for it.
    if (auto* store = plat::objectCast<KXCoreText>(object)) {
        // `shouldCopy` matters for stores alone. The other branches hand back the object's own
        // string or storage even when a copy was asked for.
        answer
            = shouldCopy ? store->copiedRealAttributedString() : plat::Ref<plat::AttributedString>(store->textStorage_);
        isDummy = store->containsDummyString_;
    } else if (isEmptyText(text)) {
        answer = dummyAttributedStringWithAttributes(text);
        isDummy = true;
    } else if (auto* string = plat::objectCast<plat::AttributedString>(object)) {
        answer = string;
    } else if (object) {
        static const plat::Sel textStorage("textStorage");
        // The selector is checked before it is performed, and the cast turns an answer that is not
        // an attributed string into null.
        if (object->respondsToSelector(textStorage))
            answer = plat::objectCast<plat::AttributedString>(object->perform(textStorage).asObject());
    }
    // Written even when nothing was found, in which case it is false; callers tell failure by the
    // null answer.
    if (dummy) *dummy = isDummy;
    return answer;
}

plat::Ref<plat::AttributedString> KXCoreText::getAttributedStringNoCopyDummyStringFromText(
    bool* dummy, const plat::Value& text)
{
    return getAttributedStringDummyStringShouldCopyFromText(dummy, false, text);
}

plat::Ref<plat::AttributedString> KXCoreText::getAttributedStringDummyStringFromText(
    bool* dummy, const plat::Value& text)
{
    return getAttributedStringDummyStringShouldCopyFromText(dummy, true, text);
}

plat::Dictionary KXCoreText::textAttributesOfSourceOrNull(const plat::Value& source)
{
    std::optional<plat::Dictionary> attributes = KXTextAttributesDictionaryOfSource(source);
    // Only a missing answer falls back to the null attributes. A source that gives an empty
    // dictionary is taken at its word.
    return attributes ? *attributes : quorNullAttributes();
}

plat::Ref<plat::AttributedString> KXCoreText::dummyAttributedStringWithAttributes(const plat::Value& source)
{
    // Exactly one character, matching the {0, 1} range read when a whole text is emptied.
    return plat::AttributedString::create(u" ", textAttributesOfSourceOrNull(source));
}
