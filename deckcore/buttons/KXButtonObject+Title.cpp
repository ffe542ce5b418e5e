// The title's style through the text interfaces: the attribute dictionary and the styled title,
// colour, font and its traits, underline, shadow, character spacing and the outline (its switch,
// width and colour, and one continuous outline edit as one step), and attributes applied by name.
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXButtonObjectData.h"
#include "deckcore/controls/KXSystemControlAttributes.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/graphics/KXShadow.h"
#include "deckcore/util/text/KXAttributedStringReplacements.h"
#include "deckcore/util/text/NSAttributedString+KXExtensions.h"
#include "deckcore/util/undo/NSUndoManager+MultipleActionsName.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/AttributedString.h"
#include "platform/text/FontManager.h"

#include <cmath>
#include <unordered_map>

namespace {

// The tolerance is 0.0005 times the larger magnitude: 100 and 100.04 count as equal (0.04 against
// 0.05), 0.001 and 0.002 do not. Zero counts as magnitude 1, so 0 and 0.0004 are equal; without
// that, zero would match no other value. A NaN equals nothing, so a setter using this check lets
// it through.
bool buttonObjectTitleNearlyEqual(double a, double b)
{
    auto m = [](double x) { return x == 0 ? 1.0 : std::fabs(x); };
    return std::fabs(a - b) <= 0.0005 * std::max(m(a), m(b));
}

// The attribute under which the title's style changes are announced. The font is the exception and
// uses KXTitleFontAttribute.
const plat::Protocol* titleStyle() { return &KXButtonObjectTitleStyleAttribute::protocol(); }

// Two nulls are the same font through the pointer check; one null and one font are not.
bool sameFont(const plat::Font* a, const plat::Font* b)
{
    if (a == b) return true;
    return a && b && a->isEqual(b);
}

// The operation that applies a changed title attribute, by attribute name; the kerning and
// anything else the title does not carry have none.
const std::unordered_map<std::string, plat::Sel>& titleAttributeSetters()
{
    // The value handed on may be null, for an attribute that was taken away. That is why width,
    // shadow and underline go through the apply… methods, which translate a value into switches
    // and numbers.
    static const std::unordered_map<std::string, plat::Sel> setters {
        { plat::ForegroundColorAttributeName, plat::Sel("setTitleColor:") },
        { plat::FontAttributeName, plat::Sel("setTitleFont:") },
        { plat::UnderlineStyleAttributeName, plat::Sel("applyUnderlineValue:") },
        { plat::StrokeWidthAttributeName, plat::Sel("applyOutlineWidthAttributeValue:") },
        { plat::StrokeColorAttributeName, plat::Sel("setQuorOutlineColor:") },
        { plat::ShadowAttributeName, plat::Sel("applyShadowValue:") },
    };
    return setters;
}

const std::unordered_map<std::string, plat::Sel>& outlineAttributeSetters()
{
    // Narrower than the table above, with one extra name: the stored width, which an outline edit
    // can set aside while the outline is off.
    static const std::unordered_map<std::string, plat::Sel> setters {
        { plat::StrokeWidthAttributeName, plat::Sel("applyOutlineWidthAttributeValue:") },
        { plat::StrokeColorAttributeName, plat::Sel("setQuorOutlineColor:") },
        { KXStoredStrokeWidthAttributeName, plat::Sel("setCachedUnusedOutlineWidthValue:") },
    };
    return setters;
}

} // namespace

// MARK: Attributes and the styled title

plat::Ref<plat::Font> KXButtonObject::currentTitleFont() const { return data()->font(); }

// Builds the attributes from the button's stored settings on each call. A switched-off outline or
// shadow is expressed by leaving its attribute out, and the apply… methods read a null width or
// shadow as off in the same way.
plat::Dictionary KXButtonObject::titleAttributes()
{
    KXButtonObjectData* d = data();
    plat::Dictionary attributes;
    attributes.set(plat::ForegroundColorAttributeName, plat::Value(plat::Ref<plat::Color>(d->titleColor())));
    if (plat::Ref<plat::Font> font = currentTitleFont()) attributes.set(plat::FontAttributeName, plat::Value(font));
    attributes.set(plat::UnderlineStyleAttributeName, plat::Value(d->isQuorUnderlined()));
    attributes.set(plat::KernAttributeName, plat::Value(d->quorSpaceBetweenCharacters()));
    if (d->isQuorOutlineEnabled()) attributes.set(plat::StrokeWidthAttributeName, plat::Value(d->quorOutlineWidth()));
    // The colour is included even while the outline is off, so it is not lost when attributes are
    // converted and compared.
    if (plat::Color* outline = d->quorOutlineColor())
        attributes.set(plat::StrokeColorAttributeName, plat::Value(plat::Ref<plat::Color>(outline)));
    if (d->isTitleShadowEnabled()) {
        // Offset and blur come from the button; the colour is fixed here as black at 0.75 opacity.
        auto shadow = plat::make<KXShadow>(
            d->titleShadowOffset(), d->titleShadowBlurRadius(), plat::Color::createGenericGray(0, 0.75));
        attributes.set(plat::ShadowAttributeName, plat::Value(shadow));
    }
    return attributes;
}

// The same seven names that titleAttributes can fill in. The list is built once and handed out by
// reference.
const std::vector<std::string>& KXButtonObject::supportedTitleAttributes()
{
    static const std::vector<std::string> names { plat::ForegroundColorAttributeName, plat::FontAttributeName,
        plat::UnderlineStyleAttributeName, plat::StrokeWidthAttributeName, plat::StrokeColorAttributeName,
        plat::ShadowAttributeName, plat::KernAttributeName };
    return names;
}

// Depends on the switch alone: an outline of width 8 still gives 3.
double KXButtonObject::titleStrokeWidth() { return data()->isQuorOutlineEnabled() ? 3.0 : 1.0; }

// Returns the cached styled title while its string matches the title; otherwise it builds one from
// titleAttributes and caches it. The style is not compared, so a change of style has to drop the
// cache itself, as setTitleFont does.
plat::Ref<plat::AttributedString> KXButtonObject::quorText()
{
    KXButtonObjectData* d = data();
    const std::string title = d->title();
    // A title written into the control directly (loading, the data's own setter) leaves a cached
    // styled title of the old string behind: it is made again.
    if (auto* cached = plat::objectCast<plat::AttributedString>(d->cachedAttributedTitle());
        cached && cached->string() == title)
        return plat::Ref<plat::AttributedString>(cached);
    plat::Ref<plat::AttributedString> styled = plat::AttributedString::createWithUTF8(title, titleAttributes());
    d->setCachedAttributedTitle(styled.get());
    return styled;
}

// Reads the styled title over its whole length, not the stored settings, so attributes put there
// by applyQuorTextAttributesDictionary are seen as long as that cached title stands.
plat::Dictionary KXButtonObject::quorTextAttributes()
{
    plat::Ref<plat::AttributedString> text = quorText();
    plat::Dictionary attributes;
    if (text) getQuorAttributesDictionaryInRangeMultipleValues(*text, attributes, { 0, text->length() }, nullptr);
    return attributes;
}

// Replaces just the cached styled title. The stored font, colours and switches stay as they are,
// no undo step is registered and no change is announced, so the effect lasts until the cache is
// next dropped or rebuilt.
void KXButtonObject::applyQuorTextAttributesDictionary(const plat::Dictionary& attributes)
{
    KXButtonObjectData* d = data();
    d->setCachedAttributedTitle(plat::AttributedString::createWithUTF8(d->title(), attributes).get());
}

// MARK: Colours

plat::Color* KXButtonObject::backgroundColor()
{
    // The background colour is the system background's tint. An object that does not offer those
    // attributes gives null, and the setter below then does nothing.
    auto* system = plat::query<KXButtonObjectSystemStyleBackgroundAttributes>(this);
    return system ? system->tintColor() : nullptr;
}

void KXButtonObject::setBackgroundColor(plat::Color* color)
{
    if (auto* system = plat::query<KXButtonObjectSystemStyleBackgroundAttributes>(this)) system->setTintColor(color);
}

// MARK: Title string, font and traits

plat::Rect KXButtonObject::untransformedTitleRect() { return data()->titleRectForBounds({ { 0, 0 }, size() }); }

// Drops the cached styled title, lets the base class store the string and then fits the button to
// its content unless it is invisible. Callers that need to keep a given size have to put it back
// afterwards, as the XML import does. An equal title changes nothing, not even the size.
void KXButtonObject::setTitle(const std::string& title)
{
    KXButtonObjectData* d = data();
    if (title == d->title()) return;
    d->setCachedAttributedTitle(nullptr);
    KXSystemSquareButton::setTitle(title);
    if (!isButtonInvisible()) sizeToFitContentWithBounds();
}

// Undo calls this same setter with the old font, and that call registers the way back, which gives
// redo. The closure holds a reference to the old font, so it lives as long as the undo step.
void KXButtonObject::setTitleFont(plat::Font* font)
{
    KXButtonObjectData* d = data();
    plat::Ref<plat::Font> old = d->font();
    if (sameFont(font, old.get())) return;
    registerButtonUndo("Title Font", [this, old] { setTitleFont(old.get()); });
    const auto* attribute = &KXTitleFontAttribute::protocol();
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, attribute);
    // Dropped before the did-change notice goes out, so an observer that asks for the styled title
    // then gets one in the new font.
    d->setCachedAttributedTitle(nullptr);
    d->setFont(font);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, attribute);
}

namespace {

// True when the font has at least one bit of the given trait mask; a null font has none.
bool fontHasTrait(const plat::Font* font, uint32_t trait)
{
    return font && (plat::FontManager::shared().traitsOfFont(*font) & trait);
}

} // namespace

// Shared by the four trait setters. The caller passes the present state, and nothing happens when
// it already matches. Otherwise the font is converted with the on or the off mask: removing bold
// passes UnboldTrait. The new font goes through setTitleFont, which brings undo and notices; if
// the conversion gives no font, the title keeps its own.
void KXButtonObject::setTitleFontTrait(bool has, bool flag, uint64_t onMask, uint64_t offMask)
{
    if (has == flag) return;
    plat::Ref<plat::Font> font = currentTitleFont();
    if (!font) return;
    plat::Ref<plat::Font> converted
        = plat::FontManager::shared().convertFontWithTraitMask(*font, flag ? onMask : offMask);
    if (converted) setTitleFont(converted.get());
}

bool KXButtonObject::isQuorBold() { return fontHasTrait(currentTitleFont().get(), plat::FontManager::BoldTrait); }

void KXButtonObject::setQuorBold(bool flag)
{
    setTitleFontTrait(isQuorBold(), flag, plat::FontManager::BoldTrait, plat::FontManager::UnboldTrait);
}

bool KXButtonObject::isQuorItalic() { return fontHasTrait(currentTitleFont().get(), plat::FontManager::ItalicTrait); }

void KXButtonObject::setQuorItalic(bool flag)
{
    setTitleFontTrait(isQuorItalic(), flag, plat::FontManager::ItalicTrait, plat::FontManager::UnitalicTrait);
}

bool KXButtonObject::isQuorCondensed()
{
    return fontHasTrait(currentTitleFont().get(), plat::FontManager::CondensedTrait);
}

// For the two width traits the off mask is the opposite trait: switching condensed off converts
// with ExpandedTrait, where bold and italic have masks of their own for removal.
void KXButtonObject::setQuorCondensed(bool flag)
{
    setTitleFontTrait(isQuorCondensed(), flag, plat::FontManager::CondensedTrait, plat::FontManager::ExpandedTrait);
}

bool KXButtonObject::isQuorExpanded()
{
    return fontHasTrait(currentTitleFont().get(), plat::FontManager::ExpandedTrait);
}

// The mirror of setQuorCondensed, with the two masks exchanged.
void KXButtonObject::setQuorExpanded(bool flag)
{
    setTitleFontTrait(isQuorExpanded(), flag, plat::FontManager::ExpandedTrait, plat::FontManager::CondensedTrait);
}

// MARK: Icon position as alignment

void KXButtonObject::setQuorAlignment(int64_t position)
{
    // The alignment is not stored separately: it is the icon position, taken over as the same
    // number. An unchanged position returns before a step is registered or a step is renamed.
    const int64_t old = iconPosition();
    if (position == old) return;
    registerButtonUndo("Change Icon Position", [this, old] { setQuorAlignment(old); });
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, titleStyle());
    setIconPosition(position);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, titleStyle());
    // The image position's own step (and the resizing it brings) named theirs: the user's step
    // is this one.
    if (plat::UndoManager* undo = undoManager()) undo->setActionName(KXLocalizedUndoActionName("Change Icon Position"));
}

// MARK: Shadow

bool KXButtonObject::isTitleShadowEnabled() { return data()->isTitleShadowEnabled(); }

// The pattern shared by the style setters: leave if nothing changes, register the old value,
// announce, store, announce again. Undo runs the setter with the old value, so observers are told
// about undone changes too and redo comes from the same code.
void KXButtonObject::setTitleShadowEnabled(bool flag)
{
    KXButtonObjectData* d = data();
    const bool old = d->isTitleShadowEnabled();
    if (flag == old) return;
    registerButtonUndo("Change Title shadow", [this, old] { setTitleShadowEnabled(old); });
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, titleStyle());
    d->setTitleShadowEnabled(flag);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, titleStyle());
}

plat::Size KXButtonObject::titleShadowOffset() { return data()->titleShadowOffset(); }

void KXButtonObject::setTitleShadowOffset(plat::Size offset)
{
    KXButtonObjectData* d = data();
    const plat::Size old = d->titleShadowOffset();
    // Both sides have to be nearly equal for the call to be ignored. From (2, -2), a width of
    // 2.0005 is inside the tolerance of about 0.001 and is dropped, while 2.01 is stored and makes
    // an undo step.
    if (buttonObjectTitleNearlyEqual(old.width, offset.width)
        && buttonObjectTitleNearlyEqual(old.height, offset.height))
        return;
    registerButtonUndo("Change Title shadow offset", [this, old] { setTitleShadowOffset(old); });
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, titleStyle());
    d->setTitleShadowOffset(offset);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, titleStyle());
}

float KXButtonObject::titleShadowBlurRadius() { return data()->titleShadowBlurRadius(); }

void KXButtonObject::setTitleShadowBlurRadius(float radius)
{
    KXButtonObjectData* d = data();
    const float old = d->titleShadowBlurRadius();
    // An exact comparison, unlike the offset's, so even a very small change of the radius is
    // stored and can be undone.
    if (radius == old) return;
    registerButtonUndo("Change Title shadow blur radius", [this, old] { setTitleShadowBlurRadius(old); });
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, titleStyle());
    d->setTitleShadowBlurRadius(radius);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, titleStyle());
}

std::string KXButtonObject::titleShadowOffsetAsString() { return data()->titleShadowOffsetAsString(); }

// Goes through setTitleShadowOffset, so an offset given as text gets the same tolerance, undo step
// and notices as one given as a size.
void KXButtonObject::setTitleShadowOffsetAsString(const std::string& text)
{
    setTitleShadowOffset(KXSizeFromString(text));
}

// Angle and distance are not stored; both are worked out from the offset whenever they are asked
// for.
float KXButtonObject::quorShadowAngle() { return KXShadow::quorShadowAngleWithShadowOffset(titleShadowOffset()); }

// Turns the angle, together with the current offset, into a new offset and stores that. Its undo
// step is therefore the offset's, and an angle that barely moves the offset is ignored by the
// tolerance there.
void KXButtonObject::setQuorShadowAngle(float angle)
{
    setTitleShadowOffset(KXShadow::quorShadowOffsetWithShadowAngleCurrentOffset(angle, titleShadowOffset()));
}

float KXButtonObject::quorShadowDistance() { return KXShadow::quorShadowDistanceWithShadowOffset(titleShadowOffset()); }

// The counterpart for the distance, starting from the current offset in the same way.
void KXButtonObject::setQuorShadowDistance(float distance)
{
    setTitleShadowOffset(KXShadow::quorShadowOffsetWithShadowDistanceCurrentOffset(distance, titleShadowOffset()));
}

// MARK: Attributes applied by name

void KXButtonObject::applyCharacterAttributesWithAttributesConverter(const KXAttributesConverter& converter)
{
    // Taken as a snapshot before anything changes: the differences are worked out between this and
    // the converted copy, so the setters that run in the loop cannot alter what is still to be
    // applied.
    const plat::Dictionary attributes = titleAttributes();
    const plat::Dictionary converted = converter.convertAttributes(attributes);
    // A converter that changes nothing ends here, without undo steps or notices.
    if (converted == attributes) return;
    plat::Ref<KXAttributeDictionaryReplacements> changes
        = quorAttributeValuesForChangingAttributesIntoAttributes(&attributes, &converted);
    if (!changes) return;
    // Just the attributes that differ are applied, each through its own setter and thus with its
    // own undo registration.
    for (const std::string& name : changes->attributeNames())
        applyTitleAttributesReplacementValue(changes->replacementValueForAttributeName(name), name);
}

// Looks the operation up by attribute name and performs it on the button with the value as its
// argument. A name without an entry, such as the kerning, is passed over silently.
void KXButtonObject::applyTitleAttributesReplacementValue(const plat::Value& value, const std::string& name)
{
    const auto& setters = titleAttributeSetters();
    auto found = setters.find(name);
    if (found != setters.end()) perform(found->second, value);
}

// Works like the method above but with the outline table, so an outline edit can also reach the
// stored width and cannot touch font, colour, underline or shadow.
void KXButtonObject::applyOutlineAttributesReplacementValue(const plat::Value& value, const std::string& name)
{
    const auto& setters = outlineAttributeSetters();
    auto found = setters.find(name);
    if (found != setters.end()) perform(found->second, value);
}

// The attribute is a number, not a flag: each value other than 0 switches the underline on.
void KXButtonObject::applyUnderlineValue(const plat::Value& value) { setQuorUnderlined(value.asInt() != 0); }

// A null or a value that is no shadow switches the shadow off and leaves offset and blur as they
// were. A shadow gives its offset and blur; its colour is not taken over, since titleAttributes
// uses a fixed one.
void KXButtonObject::applyShadowValue(const plat::Value& value)
{
    auto* shadow = value.asObject<plat::Shadow>();
    if (!shadow) {
        setQuorShadowEnabled(false);
        return;
    }
    setQuorShadowEnabled(true);
    setQuorShadowOffset(shadow->shadowOffset());
    setQuorShadowBlurRadius(float(shadow->shadowBlurRadius()));
}

bool KXButtonObject::isQuorUnderlined() { return data()->isQuorUnderlined(); }

void KXButtonObject::setQuorUnderlined(bool flag)
{
    KXButtonObjectData* d = data();
    const bool old = d->isQuorUnderlined();
    if (flag == old) return;
    registerButtonUndo("Change Title underline", [this, old] { setQuorUnderlined(old); });
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, titleStyle());
    d->setQuorUnderlined(flag);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, titleStyle());
}

float KXButtonObject::quorSpaceBetweenCharacters() { return data()->quorSpaceBetweenCharacters(); }

void KXButtonObject::setQuorSpaceBetweenCharacters(float space)
{
    KXButtonObjectData* d = data();
    const float old = d->quorSpaceBetweenCharacters();
    // Small differences are ignored through the relative tolerance: from 0 to 0.0004 nothing
    // happens, from 0 to 0.001 the spacing changes.
    if (buttonObjectTitleNearlyEqual(old, space)) return;
    registerButtonUndo("Change Space Between Characters", [this, old] { setQuorSpaceBetweenCharacters(old); });
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, titleStyle());
    d->setQuorSpaceBetweenCharacters(space);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, titleStyle());
}

// MARK: Outline

bool KXButtonObject::isQuorOutlineEnabled() { return data()->isQuorOutlineEnabled(); }

// Gives the stored width whether or not the outline is on, so a caller that wants to draw has to
// ask isQuorOutlineEnabled as well.
float KXButtonObject::quorOutlineWidth() { return data()->quorOutlineWidth(); }

plat::Ref<plat::Color> KXButtonObject::quorOutlineColor() { return data()->quorOutlineColor(); }

void KXButtonObject::setQuorOutlineColor(plat::Color* color)
{
    KXButtonObjectData* d = data();
    plat::Ref<plat::Color> old(d->quorOutlineColor());
    // Compares the objects and not their colours: an equal colour in another object still counts
    // as a change and makes an undo step.
    if (color == old.get()) return;
    registerButtonUndo("Change Title outline color", [this, old] { setQuorOutlineColor(old.get()); });
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, titleStyle());
    d->setQuorOutlineColor(color);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, titleStyle());
}

// Changes the switch alone, without a default width or colour. The undo step is registered without
// a name, because the edit that calls it, such as setTitleOutlineValue, names the whole.
void KXButtonObject::setPrimitiveOutlineEnabled(bool flag)
{
    KXButtonObjectData* d = data();
    const bool old = d->isQuorOutlineEnabled();
    if (flag == old) return;
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this, old] { setPrimitiveOutlineEnabled(old); });
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, titleStyle());
    d->setQuorOutlineEnabled(flag);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, titleStyle());
}

// The width's counterpart, also without a step name. It leaves the switch alone, so a width can be
// stored while the outline is off.
void KXButtonObject::setPrimitiveOutlineWidth(float width)
{
    KXButtonObjectData* d = data();
    const float old = d->quorOutlineWidth();
    if (buttonObjectTitleNearlyEqual(old, width)) return;
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this, old] { setPrimitiveOutlineWidth(old); });
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, titleStyle());
    d->setQuorOutlineWidth(width);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, titleStyle());
}

// Keeps a width aside for while the outline is off. It can be undone like the others, but no
// change is announced: titleAttributes does not use this value.
void KXButtonObject::setCachedUnusedOutlineWidthValue(const plat::Value& width)
{
    KXButtonObjectData* d = data();
    const plat::Value old = d->cachedUnusedOutlineWidthValue();
    if (width == old) return;
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this, old] { setCachedUnusedOutlineWidthValue(old); });
    d->setCachedUnusedOutlineWidthValue(width);
}

// One value carries both switch and width: 3 means on with width 3, null means off with width 0.
// Switching off thus overwrites the stored width, which is why a width to return to is kept apart
// as the unused value.
void KXButtonObject::applyOutlineWidthAttributeValue(const plat::Value& width)
{
    setPrimitiveOutlineEnabled(!width.isNull());
    setPrimitiveOutlineWidth(width.isNull() ? 0 : float(width.asDouble()));
}

// The path for outline changes by switch or width. It gathers the present outline attributes, asks
// which of them the new value affects, and applies each of those by name. A null outline means
// off.
void KXButtonObject::setTitleOutlineValue(const plat::Value& outline, const char* actionName)
{
    // Named before the changes it makes (a colour given with the outline): the document's undo
    // manager keeps a group's first name.
    if (plat::UndoManager* undo = undoManager()) undo->setActionName(KXLocalizedUndoActionName(actionName));
    KXButtonObjectData* d = data();
    // The title's outline attributes, with the width kept while the outline is off.
    plat::Dictionary attributes;
    // While the outline is off, its width is left out here, so the helper can tell an outline that
    // is off from one that is on.
    if (d->isQuorOutlineEnabled()) attributes.set(plat::StrokeWidthAttributeName, plat::Value(d->quorOutlineWidth()));
    if (plat::Color* color = d->quorOutlineColor())
        attributes.set(plat::StrokeColorAttributeName, plat::Value(plat::Ref<plat::Object>(color)));
    if (!d->cachedUnusedOutlineWidthValue().isNull())
        attributes.set(KXStoredStrokeWidthAttributeName, d->cachedUnusedOutlineWidthValue());
    plat::Ref<KXAttributeDictionaryReplacements> affected
        = quorAttributeValuesAffectedByApplyingOutlineValueInDictionary(outline, attributes);
    // When the helper names no affected attribute, the value is applied directly as switch and
    // width, so the request still takes effect.
    if (!affected || affected->isEmpty()) {
        applyOutlineWidthAttributeValue(outline);
    } else {
        for (const std::string& name : affected->attributeNames())
            applyOutlineAttributesReplacementValue(affected->replacementValueForAttributeName(name), name);
    }
    // Named a second time because a colour applied in the loop goes through setQuorOutlineColor,
    // which names the step after the colour.
    if (plat::UndoManager* undo = undoManager()) undo->setActionName(KXLocalizedUndoActionName(actionName));
}

void KXButtonObject::setQuorOutlineEnabled(bool flag)
{
    // Without this check, enabling an outline that is already on would put the default outline
    // value in place of the user's width.
    if (flag == data()->isQuorOutlineEnabled()) return;
    setTitleOutlineValue(flag ? quorDefaultOutlineValueForEnablingOutline() : plat::Value(), "Change Title outline");
}

void KXButtonObject::setQuorOutlineWidth(float width)
{
    if (buttonObjectTitleNearlyEqual(width, data()->quorOutlineWidth())) return;
    // A width is an outline value that is not null, and applyOutlineWidthAttributeValue reads such
    // a value as on, so giving a new width can also switch the outline on.
    setTitleOutlineValue(plat::Value(width), "Change Title outline width");
}

// Remembers switch, width and colour at the start of a continuous edit. It has to run before
// finishOutlineMutating, which returns the outline to exactly these values.
void KXButtonObject::startOutlineMutating()
{
    KXButtonObjectData* d = data();
    oldIsOutlineEnabled_ = d->isQuorOutlineEnabled();
    oldOutlineWidth_ = d->quorOutlineWidth();
    plat::Color* current = d->quorOutlineColor();
    // The member holds a reference, so the starting colour survives while the edit puts other
    // colours in its place.
    if (current != oldOutlineColor_.get()) oldOutlineColor_ = current;
}

// Ends the edit by going back to the remembered start and then, if the result is kept, setting the
// final values once more with undo on. If the width went from 1 through 2 and 3 to 4, it is set to
// 1 and then to 4, so the step registered here leads from 4 straight back to 1.
void KXButtonObject::finishOutlineMutating(bool keep)
{
    KXButtonObjectData* d = data();
    // The final values must be read before the return to the start overwrites them. The colour is
    // held by reference, because the data may let go of it in between.
    const bool enabled = d->isQuorOutlineEnabled();
    const float width = d->quorOutlineWidth();
    plat::Ref<plat::Color> color(d->quorOutlineColor());
    plat::UndoManager* undo = undoManager();
    // The way back to the start must not become an undo step of its own. Each disable needs its
    // matching enable, so no return may be placed between the two.
    if (undo) undo->disableUndoRegistration();
    setPrimitiveOutlineEnabled(oldIsOutlineEnabled_);
    setPrimitiveOutlineWidth(oldOutlineWidth_);
    setQuorOutlineColor(oldOutlineColor_.get());
    if (undo) undo->enableUndoRegistration();
    // A cancelled edit ends here, with the starting values in place and no step added by this
    // method.
    if (!keep) return;
    const std::string name = KXLocalizedUndoActionName("Outline Change");
    setMultipleActionsName(undo, name);
    // Registration is on again, so each setter records the starting value as its undo. Values that
    // did not change are skipped by the setters' own checks: an edit of the width alone registers
    // the width alone.
    setPrimitiveOutlineEnabled(enabled);
    setPrimitiveOutlineWidth(width);
    setQuorOutlineColor(color.get());
    // The colour's own setter names the step after itself.
    if (undo && undo->isUndoRegistrationEnabled()) undo->setActionName(name);
}
