// The store's attributes: the getters over the whole text and the setters, each ending in one
// of the paths below (apply one value, convert a value, font traits, replacement sets, replace
// the whole attributed text), and the live outline edit and the default shadow.
#include "deckcore/text/KXCoreText.h"
#include "deckcore/util/graphics/KXGradientColor.h"
#include "deckcore/util/graphics/KXShadow.h"
#include "deckcore/util/graphics/NSColor+KXGradientColorSupport.h"
#include "deckcore/util/text/KXAttributedStringReplacements.h"
#include "deckcore/util/text/NSAttributedString+KXExtensions.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>

namespace {

// The setters use these two to drop NaN and infinity before they reach the text, the undo stack or
// the default shadow. A size passes only if both of its components are finite.
bool isFinite(float value) { return std::isfinite(value); }
bool isFinite(plat::Size size) { return std::isfinite(size.width) && std::isfinite(size.height); }

} // namespace

// MARK: Getters

#define KX_CORE_TEXT_GETTER(Name, Type)                                                                                \
    void KXCoreText::getQuor##Name##MultipleValues(Type& value, bool* multipleValues)                                  \
    {                                                                                                                  \
        getQuor##Name##InRangeMultipleValues(*textStorage_, value, wholeRange(), multipleValues);                      \
    }

// Each line hands value and multipleValues on to the function for the same attribute that takes a
// range. multipleValues may be null, as the plain getters below pass it.
KX_CORE_TEXT_GETTER(Font, plat::Ref<plat::Font>)
KX_CORE_TEXT_GETTER(FontFamily, std::string)
KX_CORE_TEXT_GETTER(FontSize, float)
KX_CORE_TEXT_GETTER(Bold, bool)
KX_CORE_TEXT_GETTER(Italic, bool)
KX_CORE_TEXT_GETTER(Underlined, bool)
KX_CORE_TEXT_GETTER(Condensed, bool)
KX_CORE_TEXT_GETTER(Expanded, bool)
KX_CORE_TEXT_GETTER(ShadowEnabled, bool)
KX_CORE_TEXT_GETTER(ShadowAngle, float)
KX_CORE_TEXT_GETTER(ShadowBlurRadius, float)
KX_CORE_TEXT_GETTER(ShadowOffset, plat::Size)
KX_CORE_TEXT_GETTER(ShadowDistance, float)
KX_CORE_TEXT_GETTER(TextColor, plat::Ref<plat::Color>)
KX_CORE_TEXT_GETTER(TextAlignment, uint64_t)
KX_CORE_TEXT_GETTER(SpaceBetweenLines, float)
KX_CORE_TEXT_GETTER(SpaceBetweenCharacters, float)
KX_CORE_TEXT_GETTER(OutlineEnabled, bool)
KX_CORE_TEXT_GETTER(OutlineWidth, float)
KX_CORE_TEXT_GETTER(OutlineColor, plat::Ref<plat::Color>)
#undef KX_CORE_TEXT_GETTER

void KXCoreText::getQuorShadowMultipleValues(plat::Ref<plat::Shadow>& shadow, bool* multipleValues)
{
    // Read as a generic value and cast, so a text whose value is not a shadow object gives null.
    plat::Value value = quorAttribute(*textStorage_, plat::ShadowAttributeName, wholeRange(), multipleValues);
    shadow = value.asObject<plat::Shadow>();
}

void KXCoreText::getQuorTextAttributesMultipleValues(plat::Dictionary& attributes, bool* multipleValues)
{
    getQuorAttributesDictionaryInRangeMultipleValues(*textStorage_, attributes, wholeRange(), multipleValues);
}

// The value starts as zero, false, null or empty, and that is what the caller gets if the lookup
// leaves it alone. Passing nullptr drops the news that runs differ, so a caller that must tell a
// mixed text from a uniform one uses the MultipleValues form.
#define KX_CORE_TEXT_PLAIN_GETTER(Type, getter, Name)                                                                  \
    Type KXCoreText::getter()                                                                                          \
    {                                                                                                                  \
        Type value {};                                                                                                 \
        getQuor##Name##MultipleValues(value, nullptr);                                                                 \
        return value;                                                                                                  \
    }

// The second argument names the accessor and the third picks the getter it calls: isQuorBold with
// Bold calls getQuorBoldMultipleValues.
KX_CORE_TEXT_PLAIN_GETTER(plat::Ref<plat::Font>, quorFont, Font)
KX_CORE_TEXT_PLAIN_GETTER(std::string, quorFontFamily, FontFamily)
KX_CORE_TEXT_PLAIN_GETTER(float, quorFontSize, FontSize)
KX_CORE_TEXT_PLAIN_GETTER(bool, isQuorBold, Bold)
KX_CORE_TEXT_PLAIN_GETTER(bool, isQuorItalic, Italic)
KX_CORE_TEXT_PLAIN_GETTER(bool, isQuorUnderlined, Underlined)
KX_CORE_TEXT_PLAIN_GETTER(bool, isQuorCondensed, Condensed)
KX_CORE_TEXT_PLAIN_GETTER(bool, isQuorExpanded, Expanded)
KX_CORE_TEXT_PLAIN_GETTER(bool, isQuorOutlineEnabled, OutlineEnabled)
KX_CORE_TEXT_PLAIN_GETTER(float, quorOutlineWidth, OutlineWidth)
KX_CORE_TEXT_PLAIN_GETTER(plat::Ref<plat::Color>, quorOutlineColor, OutlineColor)
KX_CORE_TEXT_PLAIN_GETTER(bool, isQuorShadowEnabled, ShadowEnabled)
KX_CORE_TEXT_PLAIN_GETTER(float, quorShadowAngle, ShadowAngle)
KX_CORE_TEXT_PLAIN_GETTER(plat::Size, quorShadowOffset, ShadowOffset)
KX_CORE_TEXT_PLAIN_GETTER(float, quorShadowBlurRadius, ShadowBlurRadius)
KX_CORE_TEXT_PLAIN_GETTER(float, quorShadowDistance, ShadowDistance)
KX_CORE_TEXT_PLAIN_GETTER(plat::Ref<plat::Color>, quorTextColor, TextColor)
KX_CORE_TEXT_PLAIN_GETTER(uint64_t, quorTextAlignment, TextAlignment)
KX_CORE_TEXT_PLAIN_GETTER(float, quorSpaceBetweenLines, SpaceBetweenLines)
KX_CORE_TEXT_PLAIN_GETTER(float, quorSpaceBetweenCharacters, SpaceBetweenCharacters)
KX_CORE_TEXT_PLAIN_GETTER(plat::Dictionary, quorTextAttributesDictionary, TextAttributes)
#undef KX_CORE_TEXT_PLAIN_GETTER

// MARK: Paths

void KXCoreText::KXCoreText_tellParentAttributeChanged(
    const std::string& attribute, bool affectingSize, const std::string& actionName)
{
    // The paths below call this after the text has changed, so the parent can read the new values.
    // A store without a parent tells no one.
    if (parent_)
        parent_->textDidChangeAttributeAffectingSizeWithUndoActionName(this, attribute, affectingSize, actionName);
}

// Apply one value: a mixed text is restored as a whole by its undo, a uniform one by the old value.
void KXCoreText::KXCoreText_applyAttribute(const std::string& attribute, const plat::Value& value, bool affectingSize,
    bool checkForMultiple, bool actual, const std::string& actionName)
{
    // Stays false when the caller has already looked: KXCoreText_convertAttribute passes
    // checkForMultiple as false once it has found the text uniform.
    bool mixed = false;
    if (checkForMultiple) {
        // Only the mixed flag matters here; the value found is dropped.
        if (actual)
            quorActualAttribute(*textStorage_, attribute, wholeRange(), &mixed);
        else
            quorAttribute(*textStorage_, attribute, wholeRange(), &mixed);
    }
    // With a kern of 1 on one run and 3 on another, setting 2 takes this branch, because putting
    // back one old value could not restore both runs. With 1 throughout, one of the branches below
    // is enough.
    if (mixed) {
        // The lambda captures by reference, so it may run only during this call and must not be
        // kept for the undo.
        KXCoreText_changeAllAttributes(
            [&] { quorApplyAttribute(*textStorage_, attribute, value, wholeRange()); }, actionName);
    } else if (actual) {
        quorUndoableApplyActualAttributeValueUndoActionName(attribute, value, actionName);
    } else {
        quorUndoableApplyAttributeValueUndoActionName(attribute, value, actionName);
    }
    KXCoreText_tellParentAttributeChanged(attribute, affectingSize, actionName);
}

// Convert a value: each run's value converted towards the target (a font of another size).
void KXCoreText::KXCoreText_convertAttribute(const std::string& attribute, const plat::Value& target,
    bool affectingSize, plat::Value (*converter)(const plat::Value&, const plat::Value&), bool actual,
    const std::string& actionName)
{
    bool mixed = false;
    // The value found is used only for a uniform text; for a mixed one the storage is walked again
    // below, run by run.
    const plat::Value current = actual ? quorActualAttribute(*textStorage_, attribute, wholeRange(), &mixed)
                                       : quorAttribute(*textStorage_, attribute, wholeRange(), &mixed);
    // Each run's own value goes through the converter, so whatever the converter leaves alone can
    // still differ from run to run. One converted value laid over the whole text would level those
    // differences.
    if (mixed) {
        KXCoreText_changeAllAttributes(
            [&] {
                if (actual)
                    quorConvertActualAttribute(*textStorage_, attribute, wholeRange(), target, converter);
                else
                    quorConvertAttribute(*textStorage_, attribute, wholeRange(), target, converter);
            },
            actionName);
        // This branch does not pass through KXCoreText_applyAttribute, which tells the parent in
        // the uniform case, so it has to do so itself.
        KXCoreText_tellParentAttributeChanged(attribute, affectingSize, actionName);
        return;
    }
    // One conversion serves the whole uniform text. The lookup above has already settled the
    // question of mixed values, hence false for checkForMultiple.
    KXCoreText_applyAttribute(attribute, converter(current, target), affectingSize, false, actual, actionName);
}

void KXCoreText::KXCoreText_applyFontTraits(uint64_t traits, const std::string& actionName)
{
    const plat::Range whole = wholeRange();
    bool mixed = false;
    // Read before the edit, because the undo below has to put back the font the text has now.
    const plat::Value font = quorAttribute(*textStorage_, plat::FontAttributeName, whole, &mixed);
    // Without an undo manager the traits are still applied, only with nothing to take them back.
    if (plat::UndoManager* undo = undoManager()) {
        if (mixed) {
            // The init capture copies the text now, while it still has its old fonts, and the copy
            // lives as long as the undo action. Registering after the edit would save the new
            // fonts instead.
            undo->registerUndo(this, [this, old = copiedRealAttributedString(), actionName] {
                quorUndoableReplaceAttributesUndoActionName(*old, actionName);
            });
        } else {
            // A uniform text needs only its one old font, so no copy of the whole text is held.
            undo->registerUndo(this, [this, font, actionName] {
                quorUndoableApplyAttributeValueUndoActionName(plat::FontAttributeName, font, actionName);
            });
        }
        KXCoreText_nameUndo(undo, actionName);
    }
    // This path edits the storage directly, so it makes the calls before and after the edit
    // itself.
    KXCoreText_willChangeAttributes();
    textStorage_->applyFontTraits(traits, whole);
    KXCoreText_didChangeAttributes();
    // Bold and italic glyphs can have other widths than the plain ones, so the change is reported
    // as affecting the size.
    KXCoreText_tellParentAttributeChanged(plat::FontAttributeName, true, actionName);
}

void KXCoreText::KXCoreText_applyAttributeReplacements(
    KXAttributedStringReplacements* replacements, bool affectingSize, const std::string& actionName)
{
    // The set must not be null; the callers check it first. However many attributes it covers, it
    // is applied as one change under one action name.
    KXCoreText_changeAllAttributes(
        [&] { quorApplyAttributeReplacements(*textStorage_, replacements, wholeRange()); }, actionName);
    // The parent hears of each attribute by name, though the text changed only once.
    for (const std::string& attribute : replacements->allIncludedAttributes())
        KXCoreText_tellParentAttributeChanged(attribute, affectingSize, actionName);
}

void KXCoreText::KXCoreText_replaceAttributes(
    const plat::AttributedString& text, bool affectingSize, const std::string& actionName)
{
    quorUndoableReplaceAttributesUndoActionName(text, actionName);
    // The whole attribute set may have changed, so no single attribute name is given.
    KXCoreText_tellParentAttributeChanged({}, affectingSize, actionName);
}

void KXCoreText::KXCoreText_applyForegroundColor(
    plat::Color* color, bool checkForMultiple, const std::string& actionName)
{
    // Other attributes can depend on the text colour. If some do, the replacements carry the
    // entire change, and the plain path below must not run as well.
    plat::Ref<KXAttributedStringReplacements> replacements
        = quorReplacementsForForegroundColorDependentAttributesInRangeForApplyingForegroundColor(
            *textStorage_, wholeRange(), plat::Value(plat::Ref<plat::Color>(color)));
    if (replacements) {
        KXCoreText_applyAttributeReplacements(replacements.get(), false, actionName);
        return;
    }
    plat::Value value { plat::Ref<plat::Color>(color) };
    // A gradient is not stored as the foreground colour itself: the colour from
    // clonedTransparentColor takes its place. A plain colour fails the cast and goes in as it is.
    if (auto* gradient = plat::objectCast<KXGradientColor>(quorGradientColor(color)))
        value = plat::Value(gradient->clonedTransparentColor());
    // A colour does not move glyphs, so the size is reported as unaffected.
    KXCoreText_applyAttribute(plat::ForegroundColorAttributeName, value, false, checkForMultiple, false, actionName);
}

void KXCoreText::KXCoreText_applyStrokeWidth(
    const plat::Value& width, bool checkForMultiple, const std::string& actionName)
{
    // Works like the colour path: a returned set replaces the plain change of the stroke width.
    // The width is a null value when the outline is being switched off.
    plat::Ref<KXAttributedStringReplacements> replacements
        = quorReplacementsForAttributesInRangeForApplyingOutlineValue(*textStorage_, wholeRange(), width);
    if (replacements) {
        KXCoreText_applyAttributeReplacements(replacements.get(), false, actionName);
        return;
    }
    KXCoreText_applyAttribute(plat::StrokeWidthAttributeName, width, false, checkForMultiple, false, actionName);
}

// MARK: Setters

void KXCoreText::setQuorFontUndoActionName(plat::Font* font, const std::string& actionName)
{
    // One font goes over the whole text, so runs lose their own families, sizes and traits. The
    // family and size setters below convert each run's font instead.
    KXCoreText_applyAttribute(
        plat::FontAttributeName, plat::Value(plat::Ref<plat::Font>(font)), true, true, false, actionName);
}

void KXCoreText::setQuorFontFamilyUndoActionName(const std::string& family, const std::string& actionName)
{
    KXCoreText_convertAttribute(
        plat::FontAttributeName, plat::Value(family), true, quorConvertFontToFamily, false, actionName);
}

void KXCoreText::setQuorFontFamilyWithFontUndoActionName(plat::Font* font, const std::string& actionName)
{
    // The target here is a font object and not a family name, which is why it needs a converter of
    // its own.
    KXCoreText_convertAttribute(plat::FontAttributeName, plat::Value(plat::Ref<plat::Font>(font)), true,
        quorConvertFontToFamilyInFont, false, actionName);
}

void KXCoreText::setQuorFontSizeUndoActionName(float size, const std::string& actionName)
{
    // Zero, negative, NaN and infinite sizes return here, leaving the text, the undo stack and the
    // parent untouched.
    if (!isFinite(size) || !(size > 0)) return;
    KXCoreText_convertAttribute(
        plat::FontAttributeName, plat::Value(double(size)), true, quorConvertFontToSizeValue, false, actionName);
}

void KXCoreText::setQuorBoldUndoActionName(bool flag, const std::string& actionName)
{
    // Taking bold away is a trait of its own. A mask that merely lacks BoldTrait would leave bold
    // fonts bold.
    KXCoreText_applyFontTraits(flag ? plat::FontManager::BoldTrait : plat::FontManager::UnboldTrait, actionName);
}

void KXCoreText::setQuorItalicUndoActionName(bool flag, const std::string& actionName)
{
    KXCoreText_applyFontTraits(flag ? plat::FontManager::ItalicTrait : plat::FontManager::UnitalicTrait, actionName);
}

void KXCoreText::setQuorUnderlinedUndoActionName(bool flag, const std::string& actionName)
{
    // Off goes in as a null value, not as a style of 0. An underline leaves the glyph widths
    // alone, hence false for affectingSize.
    KXCoreText_applyAttribute(plat::UnderlineStyleAttributeName, flag ? plat::Value(int64_t(1)) : plat::Value(), false,
        true, false, actionName);
}

void KXCoreText::setQuorExpandedUndoActionName(bool flag, const std::string& actionName)
{
    // The flag picks the converter and not the target: both get the same trait, one to add it and
    // the other to take it away.
    KXCoreText_convertAttribute(plat::FontAttributeName, plat::Value(uint64_t(plat::FontManager::ExpandedTrait)), true,
        flag ? quorConvertFontToHaveTrait : quorConvertFontToNotHaveTrait, false, actionName);
}

void KXCoreText::setQuorCondensedUndoActionName(bool flag, const std::string& actionName)
{
    KXCoreText_convertAttribute(plat::FontAttributeName, plat::Value(uint64_t(plat::FontManager::CondensedTrait)), true,
        flag ? quorConvertFontToHaveTrait : quorConvertFontToNotHaveTrait, false, actionName);
}

void KXCoreText::setQuorOutlineEnabledUndoActionName(bool flag, const std::string& actionName)
{
    // Switching on sends the default outline value down the same path as a chosen width, so
    // dependent attributes are looked at in both cases.
    KXCoreText_applyStrokeWidth(flag ? quorDefaultOutlineValueForEnablingOutline() : plat::Value(), true, actionName);
}

void KXCoreText::setQuorOutlineWidthUndoActionName(float width, const std::string& actionName)
{
    // Only NaN and infinity are dropped; zero and negative widths go on to the stroke path.
    if (!isFinite(width)) return;
    KXCoreText_applyStrokeWidth(plat::Value(double(width)), true, actionName);
}

void KXCoreText::setQuorOutlineColorUndoActionName(plat::Color* color, const std::string& actionName)
{
    KXCoreText_applyAttribute(
        plat::StrokeColorAttributeName, plat::Value(plat::Ref<plat::Color>(color)), false, true, false, actionName);
}

void KXCoreText::setQuorShadowEnabledUndoActionName(bool flag, const std::string& actionName)
{
    if (flag) {
        // A copy: the default shadow changes with later settings, and the text's shadow (and the
        // undo that restores it) must not change with it.
        KXCoreText_convertAttribute(plat::ShadowAttributeName, plat::Value(defaultShadow()->copyObject()), false,
            quorConvertShadowForEnablingShadowWithDefaultValue, true, actionName);
    } else {
        // Removal needs no converter, as the same null value goes to the whole text. The default
        // shadow is left alone, so switching the shadow on again starts from the settings used
        // last.
        KXCoreText_applyAttribute(plat::ShadowAttributeName, {}, false, true, true, actionName);
    }
}

void KXCoreText::setQuorShadowAngleUndoActionName(float angle, const std::string& actionName)
{
    if (!isFinite(angle)) return;
    KXCoreText_convertAttribute(plat::ShadowAttributeName, plat::Value(double(angle)), false,
        quorConvertShadowToHaveAngleValue, true, actionName);
    // The default follows the text, so a shadow switched on later starts from this angle.
    setDefaultShadowAngle(angle);
}

void KXCoreText::setQuorShadowOffsetUndoActionName(plat::Size offset, const std::string& actionName)
{
    // One bad component rejects the whole offset, so width and height are never applied
    // separately.
    if (!isFinite(offset)) return;
    KXCoreText_convertAttribute(
        plat::ShadowAttributeName, plat::Value(offset), false, quorConvertShadowToHaveOffsetValue, true, actionName);
    setDefaultShadowOffset(offset);
}

void KXCoreText::setQuorShadowBlurRadiusUndoActionName(float radius, const std::string& actionName)
{
    if (!isFinite(radius)) return;
    KXCoreText_convertAttribute(plat::ShadowAttributeName, plat::Value(double(radius)), false,
        quorConvertShadowToHaveBlurRadiusValue, true, actionName);
    setDefaultShadowBlurRadius(radius);
}

void KXCoreText::setQuorShadowDistanceUndoActionName(float distance, const std::string& actionName)
{
    if (!isFinite(distance)) return;
    KXCoreText_convertAttribute(plat::ShadowAttributeName, plat::Value(double(distance)), false,
        quorConvertShadowToHaveDistanceValue, true, actionName);
    // Called even when the text's own shadow ends up unchanged, so the default still takes the new
    // distance.
    setDefaultShadowDistance(distance);
}

void KXCoreText::setQuorTextColorUndoActionName(plat::Color* color, const std::string& actionName)
{
    KXCoreText_applyForegroundColor(color, true, actionName);
}

void KXCoreText::setQuorTextAlignmentUndoActionName(uint64_t alignment, const std::string& actionName)
{
    // Alignment sits in the paragraph style beside the line spacing, so the style is converted and
    // not replaced: laying one new style over the text would also overwrite the spacing of each
    // paragraph.
    KXCoreText_convertAttribute(plat::ParagraphStyleAttributeName, plat::Value(int64_t(alignment)), true,
        quorConvertAlignmentInParagraphStyleToValue, false, actionName);
}

void KXCoreText::setQuorSpaceBetweenLinesUndoActionName(float spacing, const std::string& actionName)
{
    if (!isFinite(spacing)) return;
    // Shares the paragraph style attribute with the alignment setter and relies on conversion for
    // the same reason. Line spacing changes the height of the text, hence true for affectingSize.
    KXCoreText_convertAttribute(plat::ParagraphStyleAttributeName, plat::Value(double(spacing)), true,
        quorConvertLineSpacingInParagraphStyleToValue, false, actionName);
}

void KXCoreText::setQuorSpaceBetweenCharactersUndoActionName(float spacing, const std::string& actionName)
{
    if (!isFinite(spacing)) return;
    // A tiny kern counts as none: 0.0004 and -0.0004 become a null value, while 0.001 and -0.5 are
    // stored.
    const plat::Value kern = std::fabs(spacing) <= 0.0005f ? plat::Value() : plat::Value(double(spacing));
    KXCoreText_applyAttribute(plat::KernAttributeName, kern, true, true, false, actionName);
}

void KXCoreText::applyQuorTextAttributesUndoActionName(const plat::Value& source, const std::string& actionName)
{
    // Built from the storage's own characters, so the new attributes line up with the text one for
    // one. The source gives a single set, so differences between runs are lost.
    plat::Ref<plat::AttributedString> text
        = plat::AttributedString::create(textStorage_->characters(), textAttributesOfSourceOrNull(source));
    KXCoreText_replaceAttributes(*text, true, actionName);
}

void KXCoreText::applyFontWithFontConverterUndoActionName(
    const plat::FontConverter& converter, const std::string& actionName)
{
    plat::Ref<KXAttributedStringReplacements> replacements
        = quorReplacementsForAttributesInRangeForFontWithFontConverter(*textStorage_, wholeRange(), converter);
    // A converter that changes nothing yields no set or an empty one; returning then avoids an
    // undo step without effect and a needless notice to the parent.
    if (replacements && !replacements->isEmpty())
        KXCoreText_applyAttributeReplacements(replacements.get(), true, actionName);
}

void KXCoreText::applyCharacterAttributesWithAttributesConverterUndoActionName(
    const KXAttributesConverter& converter, const std::string& actionName)
{
    plat::Ref<KXAttributedStringReplacements> replacements
        = quorReplacementsForAttributesInRangeForAttributesWithAttributesConverter(
            *textStorage_, wholeRange(), converter);
    // The same guard as for fonts: without a replacement there is no edit, no undo step and no
    // notice.
    if (replacements && !replacements->isEmpty())
        KXCoreText_applyAttributeReplacements(replacements.get(), false, actionName);
}

// MARK: Live outline editing

void KXCoreText::startOutlineMutating()
{
    // Saves the stroke width and colour under temporary attribute names, run by run, so the live
    // edit can overwrite the real ones and finishOutlineMutatingUndoActionName can still find the
    // old ones. Start only once per live edit: a second start would save the half-edited values
    // over the originals.
    const plat::Range whole = wholeRange();
    // Grouping the two copies lets the layout managers see one edit instead of two.
    textStorage_->beginEditing();
    // The first name is the attribute written, the second the one read; the finish swaps them to
    // restore.
    quorReplaceAttributeValuesWithAttributeValues(
        *textStorage_, KXTemporaryStrokeWidthAttributeName, plat::StrokeWidthAttributeName, whole);
    quorReplaceAttributeValuesWithAttributeValues(
        *textStorage_, KXTemporaryStrokeColorAttributeName, plat::StrokeColorAttributeName, whole);
    textStorage_->endEditing();
    outlineMutating_ = true;
}

void KXCoreText::finishOutlineMutatingUndoActionName(bool keep, const std::string& actionName)
{
    // Without a start the kept values would be absent or stale: nothing to finish.
    if (!outlineMutating_) return;
    // Cleared before anything else, so a second finish without a new start does nothing.
    outlineMutating_ = false;
    // Giving up the edit copies the saved values back. No undo action is registered, since the
    // text ends with the outline it had at the start.
    if (!keep) {
        const plat::Range whole = wholeRange();
        textStorage_->beginEditing();
        quorReplaceAttributeValuesWithAttributeValues(
            *textStorage_, plat::StrokeWidthAttributeName, KXTemporaryStrokeWidthAttributeName, whole);
        quorReplaceAttributeValuesWithAttributeValues(
            *textStorage_, plat::StrokeColorAttributeName, KXTemporaryStrokeColorAttributeName, whole);
        textStorage_->endEditing();
        KXCoreText_didChangeAttributes();
        return;
    }
    // Keeping the edit needs two copies: this one with the outline as it is now, and one below
    // with the outline from before. The saved values are read from the copy, so it has to carry
    // the temporary attributes too.
    plat::Ref<plat::AttributedString> kept = copiedRealAttributedString();
    plat::Ref<plat::MutableAttributedString> before = plat::MutableAttributedString::createWithAttributedString(*kept);
    // The range is measured on the copy, because the edits below work on the copy and not on the
    // storage.
    const plat::Range whole { 0, before->length() };
    quorReplaceAttributeValuesWithAttributeValues(
        *before, plat::StrokeWidthAttributeName, KXTemporaryStrokeWidthAttributeName, whole);
    quorReplaceAttributeValuesWithAttributeValues(
        *before, plat::StrokeColorAttributeName, KXTemporaryStrokeColorAttributeName, whole);
    // Read once before the first replacement, so both replacements pass the same flag.
    const bool dummy = containsDummyString_;
    plat::UndoManager* undo = undoManager();
    // The live changes must become one undo step. If the width went from 1 to 4, the storage is
    // first put back to 1 with registration off, then set to 4 with it on, so undo leads to 1.
    // Without the silent step back, the undo would record 4 as the old width.
    if (undo) undo->disableUndoRegistration();
    quorReplaceTextToSetDummyStringUndoActionName(*before, dummy, actionName);
    // Must come before the last replacement, which is the one to be recorded, and must pair with
    // the disabling call above.
    if (undo) undo->enableUndoRegistration();
    quorReplaceTextToSetDummyStringUndoActionName(*kept, dummy, actionName);
}

// MARK: Default shadow

plat::Shadow* KXCoreText::defaultShadow()
{
    // Made on first use. The store keeps ownership and the caller gets a borrowed pointer to an
    // object that later settings change, so whoever needs a lasting value copies it.
    if (!defaultShadow_) defaultShadow_ = KXShadow::quorShadowWithDefaultSettingsForTextObject();
    return defaultShadow_.get();
}

void KXCoreText::setDefaultShadowAngle(float angle)
{
    if (!isFinite(angle)) return;
    auto* shadow = plat::objectCast<KXShadow>(defaultShadow());
    // The angle is not stored by itself but turned into an offset. A shadow that is not a KXShadow
    // passes its own offset, which setDefaultShadowOffset finds unchanged and drops.
    setDefaultShadowOffset(shadow ? shadow->quorShadowOffsetForAngle(angle) : defaultShadow()->shadowOffset());
}

void KXCoreText::setDefaultShadowDistance(float distance)
{
    if (!isFinite(distance)) return;
    auto* shadow = plat::objectCast<KXShadow>(defaultShadow());
    // Distance also ends as an offset, so the comparison and the undo for both live in
    // setDefaultShadowOffset.
    setDefaultShadowOffset(shadow ? shadow->quorShadowOffsetForDistance(distance) : defaultShadow()->shadowOffset());
}

void KXCoreText::setDefaultShadowOffset(plat::Size offset)
{
    if (!isFinite(offset)) return;
    plat::Shadow* shadow = defaultShadow();
    const plat::Size current = shadow->shadowOffset();
    // Both components must be close for the call to be dropped: from (3, -3) to (3, -5) the width
    // matches but the height does not, so the change goes on.
    if (quorIsApproximatelyEqual(current.width, offset.width)
        && quorIsApproximatelyEqual(current.height, offset.height))
        return;
    // The undo goes back through this same setter, which registers the value it replaces in turn,
    // and that gives the redo. The old offset is captured by value, as the shadow object itself is
    // about to change.
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this, current] { setDefaultShadowOffset(current); });
    shadow->setShadowOffset(offset);
}

void KXCoreText::setDefaultShadowBlurRadius(float radius)
{
    if (!isFinite(radius)) return;
    plat::Shadow* shadow = defaultShadow();
    const double current = shadow->shadowBlurRadius();
    // An almost equal radius leaves no undo step, so repeated settings do not fill the stack.
    if (quorIsApproximatelyEqual(current, radius)) return;
    // Undo and redo work as for the offset; the old radius is read as a double and narrowed to the
    // float this setter takes.
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this, current] { setDefaultShadowBlurRadius(float(current)); });
    shadow->setShadowBlurRadius(radius);
}
