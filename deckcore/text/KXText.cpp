/*
 * Offers a text's attributes to its owner node while a KXCoreText does the storing. Most setters
 * only add a localized undo action name and forward to that store, which reports back through the
 * parent hooks at the end; these announce the change to the owner's observers and then call the
 * owner's textDidChange. Setting a whole attribute dictionary instead edits the text storage
 * directly, through KXText_changeAttributesOfRange, which registers its own undo and sends its own
 * announcements. Objects have to come from create, since the methods use the store without
 * checking for it.
 */
#include "deckcore/text/KXText.h"

#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXNode.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"
#include "platform/text/FontManager.h"

QUOR_DEFINE_CLASS(KXText, "KXText", [](plat::Class& c) {
    c.adopt(KXTextAttributes::protocol());
    c.adopt(KXSystemTextViewFontTraitsAttributes::protocol());
})

namespace {

std::string named(const char* key) { return KXLocalizedUndoActionName(key); }

} // namespace

plat::Ref<KXText> KXText::create(KXNode* owner)
{
    auto text = plat::make<KXText>();
    // The owner may be null: the text then works without undo, announcements or textDidChange
    // calls.
    text->owner_ = owner;
    text->text_ = plat::make<KXCoreText>();
    text->text_->setParent(text.get());
    // Every announced change of the text also concerns observers of the owner's string value.
    if (owner)
        owner->linkAttributeToAttribute(&KXStringValueAttribute::protocol(), &KXTextViewTextAttribute::protocol());
    return text;
}

KXText::~KXText()
{
    // Another reference can keep the store alive longer than this object, so its way back here is
    // cut. The check covers an object that never went through create.
    if (text_) text_->setParent(nullptr);
}

KXAttributeObserving* KXText::attributeObservingController() { return owner_; }
plat::UndoManager* KXText::undoManager() { return owner_ ? owner_->undoManager() : nullptr; }

void KXText::KXText_announce(uint32_t change, const plat::Protocol* attribute)
{
    // No attribute given means the text itself; the hooks rely on that, and only
    // KXText_changeAttributesOfRange names another one.
    if (owner_)
        owner_->notifyChangeOfAttributeWithUserInfo(
            change, attribute ? attribute : &KXTextViewTextAttribute::protocol());
}

void KXText::KXText_tellOwner()
{
    // Owners that are not KXTextOwning are skipped. Both setters and hooks call this and nothing
    // merges the calls, so textDidChange has to bear being called again for the same change.
    if (auto* owning = dynamic_cast<KXTextOwning*>(owner_)) owning->textDidChange(this);
}

// MARK: Text

plat::Ref<plat::AttributedString> KXText::quorText() { return text_->quorText(); }
std::string KXText::quorPlainText() { return text_->quorString(); }

void KXText::setQuorText(const plat::AttributedString& text)
{
    // Attributes count in this comparison: the same characters in another font are a change.
    if (text.isEqualToAttributedString(quorText().get())) return;
    const std::string name = named("Change Text");
    try {
        text_->quorReplaceTextUndoActionName(
            plat::Value(plat::Ref<plat::AttributedString>(const_cast<plat::AttributedString*>(&text))), name);
    } catch (const plat::Exception&) {
        // A text the store cannot take leaves an empty text rather than a half-made one.
        text_->quorReplaceTextUndoActionName(plat::Value(plat::AttributedString::create()), name);
    }
    KXText_tellOwner();
}

void KXText::setQuorPlainText(const std::string& text)
{
    // Only the characters are compared here, so a plain text equal to the present one leaves the
    // styling alone.
    if (text == quorPlainText()) return;
    text_->quorReplaceTextWithStringUndoActionName(text, named("Change Text"));
    KXText_tellOwner();
}

void KXText::replaceTextInRangeWithAttributedString(plat::Range range, const plat::AttributedString& text)
{
    plat::Ref<plat::AttributedString> current = quorText();
    // The edit is made on a copy so that it can be compared with the current text first; an edit
    // without effect then leaves no undo step. The store receives the whole result as one
    // replacement. The range is passed on unclamped, so callers have to keep it inside the text.
    plat::Ref<plat::MutableAttributedString> copy = plat::MutableAttributedString::createWithAttributedString(*current);
    copy->replaceCharactersInRange(range, text);
    if (copy->isEqualToAttributedString(current.get())) return;
    text_->quorReplaceTextUndoActionName(plat::Value(plat::Ref<plat::AttributedString>(copy)), named("Change Text"));
    KXText_tellOwner();
}

void KXText::applyQuorTextAttributesDictionary(const plat::Dictionary& attributes)
{
    setQuorTextAttributesRange(attributes, text_->wholeRange());
    // The owner is told even when the call above found nothing to change.
    KXText_tellOwner();
}

void KXText::setQuorTextAttributes(const plat::Dictionary& attributes)
{
    // Emptiness is asked of the store, not of the storage's length: an empty text gets a
    // zero-length range whatever the storage holds.
    const uint64_t length = text_->isQuorEmpty() ? 0 : text_->textStorage()->length();
    setQuorTextAttributesRange(attributes, { 0, length });
}

void KXText::setQuorTextAttributesRange(const plat::Dictionary& attributes, plat::Range range)
{
    plat::TextStorage* storage = text_->textStorage();
    // Location first, then length, so that the subtraction cannot wrap: with 10 characters, {7, 8}
    // becomes {7, 3} and {12, 4} becomes {10, 0}.
    range.location = std::min<uint64_t>(range.location, storage->length());
    range.length = std::min<uint64_t>(range.length, storage->length() - range.location);
    // Nothing to do only when the whole range already is one run with these attributes: a mixed
    // range whose first run matches still has runs to change.
    plat::Range run;
    const plat::Dictionary& current = storage->attributesAtIndex(range.location, &run);
    // For the range {2, 6} and a first run {0, 5}, the run ends at 5 and the range at 8, so the
    // change goes ahead even if that run already matches.
    const bool oneRun = range.length == 0 || (run.location <= range.location && run.end() >= range.end());
    if (oneRun && current == attributes) return;
    KXText_changeAttributesOfRange(range, [&](plat::TextStorage& s) {
        // Replaces all attributes of the range, unlike the merging addAttributes in
        // restoreTextAttributes.
        if (range.length > 0) s.setAttributes(attributes, range);
    });
}

// Runs `change` on the storage between a will-change and a did-change announcement, after saving
// the range's old runs for undo. `change` may alter attributes only, never the number of
// characters, because the undo puts the old runs back at the same range.
void KXText::KXText_changeAttributesOfRange(plat::Range range, const std::function<void(plat::TextStorage&)>& change)
{
    plat::TextStorage* storage = text_->textStorage();
    range.location = std::min<uint64_t>(range.location, storage->length());
    range.length = std::min<uint64_t>(range.length, storage->length() - range.location);
    if (plat::UndoManager* undo = undoManager()) {
        plat::AutoreleasePool pool;
        // The range's own runs, so that the undo gives mixed text back its runs.
        plat::Ref<plat::AttributedString> old = storage->attributedSubstringFromRange(range);
        // Has to be registered before the edit, while the storage still holds the old runs.
        // Undoing goes through this same method, which saves the runs it replaces and so makes
        // redo work.
        undo->registerUndo(this, [this, range, old] {
            KXText_changeAttributesOfRange(range, [&](plat::TextStorage& s) {
                old->forEachRun({ 0, old->length() }, [&](plat::Range r, const plat::Dictionary& a) {
                    // Runs of the saved piece count from its own start, so they are shifted back:
                    // with the range at 4, a run {3, 2} is restored at {7, 2}.
                    s.setAttributes(a, { range.location + r.location, r.length });
                });
            });
        });
        undo->setActionName(named("Change Text Attributes"));
    }
    // This change is announced under the font attribute, not the text attribute; the pair has to
    // enclose the edit so that observers can read the old state and then the new one.
    KXText_announce(KXAttributeWillChange, &KXGenericFontAttributesAttribute::protocol());
    // Groups the edits of `change`, which on undo may be one per run, into a single round of
    // storage processing.
    storage->beginEditing();
    change(*storage);
    storage->endEditing();
    KXText_announce(KXAttributeDidChange, &KXGenericFontAttributesAttribute::protocol());
}

plat::Dictionary KXText::quorTextAttributes() { return text_->quorTextAttributesDictionary(); }

// MARK: Fonts

plat::Ref<plat::Font> KXText::quorFont() { return text_->quorFont(); }
std::string KXText::quorFontFamily() { return text_->quorFontFamily(); }
float KXText::quorFontSize() { return text_->quorFontSize(); }
bool KXText::isQuorBold() { return text_->isQuorBold(); }
bool KXText::isQuorItalic() { return text_->isQuorItalic(); }
bool KXText::isQuorCondensed() { return text_->isQuorCondensed(); }
bool KXText::isQuorExpanded() { return text_->isQuorExpanded(); }

void KXText::setQuorFont(plat::Font* font)
{
    // Compares with font(), fallbacks included, so choosing the font already in effect adds no
    // undo step.
    plat::Ref<plat::Font> current = this->font();
    if (font == current.get() || (font && current && font->isEqual(current.get()))) return;
    text_->setQuorFontUndoActionName(font, named("Change Text Font"));
}

void KXText::setQuorFontFamily(const std::string& family)
{
    text_->setQuorFontFamilyUndoActionName(family, named("Change Text Font"));
}

void KXText::setQuorFontSize(float size) { text_->setQuorFontSizeUndoActionName(size, named("Change Font Size")); }
void KXText::setQuorBold(bool flag) { text_->setQuorBoldUndoActionName(flag, named("Bold")); }
void KXText::setQuorItalic(bool flag) { text_->setQuorItalicUndoActionName(flag, named("Italic")); }
void KXText::setQuorCondensed(bool flag) { text_->setQuorCondensedUndoActionName(flag, named("Condensed")); }
void KXText::setQuorExpanded(bool flag) { text_->setQuorExpandedUndoActionName(flag, named("Expanded")); }

// Looks in order at the first character's font, the font kept here, the system font and the
// owner's default, and returns null when none exists.
plat::Ref<plat::Font> KXText::font()
{
    plat::TextStorage* storage = text_->textStorage();
    if (!text_->isQuorEmpty() && storage->length() > 0) {
        if (auto* font = storage->attributeAtIndex(plat::FontAttributeName, 0).asObject<plat::Font>()) return font;
    }
    if (font_) return font_;
    if (plat::Ref<plat::Font> system
        = plat::FontManager::shared().systemFontOfSize(plat::FontManager::systemFontSize())) {
        // Keeps the system font so that later calls stop at font_. This makes a read able to
        // change state: setFont tells the owner and, if there is text, puts the font on all of it.
        setFont(system.get());
        return system;
    }
    if (auto* owning = dynamic_cast<KXTextOwning*>(owner_)) return owning->defaultTextFont();
    return nullptr;
}

void KXText::setFont(plat::Font* font)
{
    // Null is let through: it clears the kept font and leaves the fonts in the text alone.
    if (font_ && font && font_->isEqual(font)) return;
    // Set before the owner is told, so that an owner calling font() from textDidChange finds it
    // instead of starting the fallback again.
    font_ = font;
    if (font && !text_->isQuorEmpty()) {
        plat::TextStorage* storage = text_->textStorage();
        // Only the font attribute is set, over all runs; this method itself registers no undo.
        storage->addAttribute(
            plat::FontAttributeName, plat::Value(plat::Ref<plat::Font>(font)), { 0, storage->length() });
    }
    KXText_tellOwner();
}

// MARK: Font panel

plat::Ref<plat::Font> KXText::fontForSystemFontPanelIsMultiple(bool* multiple)
{
    plat::Ref<plat::Font> font;
    text_->getQuorFontMultipleValues(font, multiple);
    return font;
}

void KXText::applyFontWithFontConverter(const plat::FontConverter& converter)
{
    text_->applyFontWithFontConverterUndoActionName(converter, named("Change Text Font"));
}

void KXText::applyCharacterAttributesWithAttributesConverter(const KXAttributesConverter& converter)
{
    text_->applyCharacterAttributesWithAttributesConverterUndoActionName(converter, named("Change Text Attributes"));
}

// MARK: Colours

plat::Ref<plat::Color> KXText::textColor() { return text_->quorTextColor(); }
void KXText::setTextColor(plat::Color* color)
{
    text_->setQuorTextColorUndoActionName(color, named("Change Text Color"));
}
plat::Color* KXText::backgroundColor() { return text_->quorTextBackgroundColor().get(); }

void KXText::setBackgroundColor(plat::Color* color)
{
    text_->setQuorTextBackgroundColorUndoActionName(color, named("Change Background Color"));
}

// MARK: Traits, outline, shadow, spacing

bool KXText::isQuorUnderlined() { return text_->isQuorUnderlined(); }
void KXText::setQuorUnderlined(bool flag) { text_->setQuorUnderlinedUndoActionName(flag, named("Underline")); }
bool KXText::isQuorOutlineEnabled() { return text_->isQuorOutlineEnabled(); }

void KXText::setQuorOutlineEnabled(bool flag)
{
    // Setting the present state again would otherwise leave an "Outline" undo step that does
    // nothing.
    if (flag == isQuorOutlineEnabled()) return;
    text_->setQuorOutlineEnabledUndoActionName(flag, named("Outline"));
}

float KXText::quorOutlineWidth() { return text_->quorOutlineWidth(); }
void KXText::setQuorOutlineWidth(float width)
{
    text_->setQuorOutlineWidthUndoActionName(width, named("Outline Width"));
}
plat::Ref<plat::Color> KXText::quorOutlineColor() { return text_->quorOutlineColor(); }

void KXText::setQuorOutlineColor(plat::Color* color)
{
    text_->setQuorOutlineColorUndoActionName(color, named("Outline Color"));
}

void KXText::startOutlineMutating() { text_->startOutlineMutating(); }
void KXText::finishOutlineMutating(bool keep)
{
    // Closes what startOutlineMutating began; `keep` is passed on to the store, and the whole
    // change gets one undo name.
    text_->finishOutlineMutatingUndoActionName(keep, named("Outline Change"));
}
int64_t KXText::quorAlignment() { return int64_t(text_->quorTextAlignment()); }

void KXText::setQuorAlignment(int64_t alignment)
{
    // The store takes an unsigned value, and -1 would wrap to the largest 64-bit number.
    if (alignment < 0) return;
    text_->setQuorTextAlignmentUndoActionName(uint64_t(alignment), named("Text Alignment"));
}

bool KXText::hasMultipleShadowStyles()
{
    // Only the flag is wanted; the shadow is there because the call needs somewhere to put it.
    plat::Ref<plat::Shadow> shadow;
    bool multiple = false;
    text_->getQuorShadowMultipleValues(shadow, &multiple);
    return multiple;
}

bool KXText::isQuorShadowEnabled() { return text_->isQuorShadowEnabled(); }
void KXText::setQuorShadowEnabled(bool flag) { text_->setQuorShadowEnabledUndoActionName(flag, named("Shadow")); }
float KXText::quorShadowAngle() { return text_->quorShadowAngle(); }
void KXText::setQuorShadowAngle(float angle) { text_->setQuorShadowAngleUndoActionName(angle, named("Shadow Angle")); }
float KXText::quorShadowDistance() { return text_->quorShadowDistance(); }

void KXText::setQuorShadowDistance(float distance)
{
    text_->setQuorShadowDistanceUndoActionName(distance, named("Shadow Distance"));
}

plat::Size KXText::quorShadowOffset() { return text_->quorShadowOffset(); }

void KXText::setQuorShadowOffset(plat::Size offset)
{
    text_->setQuorShadowOffsetUndoActionName(offset, named("Shadow Offset"));
}

float KXText::quorShadowBlurRadius() { return text_->quorShadowBlurRadius(); }

void KXText::setQuorShadowBlurRadius(float radius)
{
    text_->setQuorShadowBlurRadiusUndoActionName(radius, named("Shadow Blur Radius"));
}

float KXText::quorSpaceBetweenCharacters() { return text_->quorSpaceBetweenCharacters(); }

void KXText::setQuorSpaceBetweenCharacters(float spacing)
{
    text_->setQuorSpaceBetweenCharactersUndoActionName(spacing, named("Change Space Between Characters"));
}

float KXText::quorSpaceBetweenLines() { return text_->quorSpaceBetweenLines(); }

void KXText::setQuorSpaceBetweenLines(float spacing)
{
    text_->setQuorSpaceBetweenLinesUndoActionName(spacing, named("Change Line Spacing"));
}

// MARK: Saved attributes

void KXText::backupTextAttributes()
{
    // An empty text keeps whatever backup was made earlier.
    if (text_->isQuorEmpty()) return;
    textAttributesBackup_ = text_->quorTextAttributesDictionary();
    hasTextAttributesBackup_ = true;
}

void KXText::restoreTextAttributes()
{
    if (text_->isQuorEmpty() || !hasTextAttributesBackup_) return;
    plat::TextStorage* storage = text_->textStorage();
    // Merges one dictionary into the whole text: attributes missing from the backup stay, while
    // those in it become the same in every run. The backup is kept, so it can be restored again.
    storage->addAttributes(textAttributesBackup_, { 0, storage->length() });
}

// MARK: KXCoreTextParent

void KXText::textDidChangeTextWithUndoActionName(KXCoreText*, const std::string& actionName)
{
    plat::UndoManager* undo = undoManager();
    // Only names the undo step; announcing is left to textDidChangeText. An empty name keeps the
    // one already set.
    if (undo && !actionName.empty()) undo->setActionName(actionName);
}

void KXText::textDidChangeAttributeAffectingSizeWithUndoActionName(
    KXCoreText*, const std::string&, bool, const std::string&)
{
    // A change of an attribute that affects size is announced as a change of the text, so
    // observers of the text need not watch single attributes.
    KXText_announce(KXAttributeDidChange);
    KXText_tellOwner();
}

void KXText::textDidChangeTextBlockAttributeWithUndoActionName(KXCoreText*, const std::string&, const std::string&)
{
    KXText_announce(KXAttributeDidChange);
    KXText_tellOwner();
}

uint32_t KXText::optionalTextReports() const
{
    // Names the four optional hooks overridden below; keep the two in step when adding or removing
    // one.
    return WillChangeText | DidChangeText | WillChangeAttributes | DidChangeAttributes;
}

// Only observers hear of the coming change; the owner is told once the new text is in place.
void KXText::textWillChangeText(KXCoreText*) { KXText_announce(KXAttributeWillChange); }

void KXText::textDidChangeText(KXCoreText*)
{
    // Observers are notified before the owner's textDidChange runs, the same order as in the other
    // did-change hooks.
    KXText_announce(KXAttributeDidChange);
    KXText_tellOwner();
}

void KXText::textWillChangeAttributes(KXCoreText*) { KXText_announce(KXAttributeWillChange); }

void KXText::textDidChangeAttributes(KXCoreText*)
{
    // Attribute changes the store reports go out under the text attribute, unlike the font
    // attribute used by KXText_changeAttributesOfRange.
    KXText_announce(KXAttributeDidChange);
    KXText_tellOwner();
}
