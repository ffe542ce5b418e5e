/*
 * Fits a restyled copy of another text object into a limited width by letting size, spacing and
 * measurement drive each other. Setup copies the styling and hands over the size; setFontSize
 * stores it, has the spacing recomputed for it, and readjustFontSize measures the result and calls
 * setFontSize again one point lower while it is too wide. The recursion shares three values: the
 * size asked for, the spacing percentage and the size the current step started from. The width
 * limit must be in place before any of this runs.
 */
#include "deckcore/text/KXPreviewTextObject.h"

#include <algorithm>
#include <cmath>
#include <limits>

QUOR_DEFINE_CLASS(KXPreviewTextObject, "KXPreviewTextObject")

namespace {

// The largest size a preview shows.
constexpr float kLargestPreviewFontSize = 28;
// The smallest size the descent asks for.
constexpr float kSmallestPreviewFontSize = 1;

} // namespace

plat::Ref<KXPreviewTextObject> KXPreviewTextObject::initWithTextObjectSizeOfOwnerView(
    KXTextObject* source, plat::Size ownerSize)
{
    plat::Ref<KXPreviewTextObject> preview = KXNode::node<KXPreviewTextObject>();
    preview->maxAllowedSize_ = ownerSize;
    preview->characterSpaceValue_ = 0;
    preview->realFontSize_ = 0;
    if (source) preview->setupWithTextObject(source);
    return preview;
}

KXGenericFontAttributes* KXPreviewTextObject::genericFontAttributes()
{
    return plat::query<KXGenericFontAttributes>(this);
}

KXMutableShadowAttributes* KXPreviewTextObject::shadowAttributes()
{
    return plat::query<KXMutableShadowAttributes>(this);
}

// Text, traits and font go straight to the attributes, so no fitting runs until setQuorFontSize,
// which then measures the new content. Does nothing when either side has no attributes.
void KXPreviewTextObject::setupWithTextObject(KXTextObject* source)
{
    KXTextObjectAttributes* target = textObjectAttributes();
    KXTextObjectAttributes* from = source ? source->textObjectAttributes() : nullptr;
    if (!target || !from) return;
    plat::Ref<KXPreviewTextObject> keep(this);
    plat::Ref<KXTextObject> keepSource(source);
    target->quorReplaceText(plat::Value(plat::Ref<KXCoreText>(from->quorText())));
    target->setQuorBold(from->isQuorBold());
    target->setQuorItalic(from->isQuorItalic());
    target->setQuorUnderlined(from->isQuorUnderlined());
    plat::Ref<plat::Font> font = from->quorFont();
    if (font) target->setQuorFont(font.get());
    const float sourceSize = from->quorFontSize();
    setQuorFontSize(sourceSize);
    target->setQuorTextColor(from->quorTextColor().get());
    target->setQuorOutlineColor(from->quorOutlineColor().get());
    // A source without a usable size gives no spacing.
    const float spacing = from->quorSpaceBetweenCharacters();
    float percent = 0;
    // The percentage lets spacing shrink with the size: 1.2 at 24 points gives 5, which becomes
    // 1.0 if the preview ends at 20 points.
    if (sourceSize > 0 && std::isfinite(sourceSize) && std::isfinite(spacing))
        percent = std::round(spacing * 100 / sourceSize);
    setQuorSpaceBetweenCharactersInPercent(percent);
    // Centred, whatever the source's alignment.
    target->setQuorTextAlignment(2);
    if (KXMutableShadowAttributes* shadow = shadowAttributes()) {
        shadow->setQuorShadowEnabled(source->isQuorShadowEnabled());
        shadow->setQuorShadowOffset(source->quorShadowOffset());
        shadow->setQuorShadowAngle(source->quorShadowAngle());
        shadow->setQuorShadowBlurRadius(source->quorShadowBlurRadius());
        shadow->setQuorShadowOpacity(source->quorShadowOpacity());
    }
}

void KXPreviewTextObject::setQuorFontSize(float size)
{
    realFontSize_ = size;
    setFontSize(size);
}

// Leaves the size asked for untouched, so descent steps can pass through here without losing it.
void KXPreviewTextObject::setFontSize(float size)
{
    KXGenericFontAttributes* font = genericFontAttributes();
    if (!font) return;
    const float shown = std::min(size, kLargestPreviewFontSize);
    font->setQuorFontSize(shown);
    setQuorSpaceBetweenCharactersInPercent(characterSpaceValue_);
    // After a descent the stored size is below `shown`, and fitting is already done.
    if (font->quorFontSize() == shown) readjustFontSize();
}

void KXPreviewTextObject::readjustFontSize()
{
    KXGenericFontAttributes* font = genericFontAttributes();
    // The negated comparison makes a width that is not a number count as fitting.
    if (!font || !(maximumVisibleBoundsForText().size.width > maxAllowedSize_.width)) return;
    const float current = font->quorFontSize();
    // The descent ends at the smallest size, and as soon as the store keeps the size it had
    // (it refused the smaller one): a text that never fits ends there.
    if (!std::isfinite(current) || current - 1 < kSmallestPreviewFontSize) return;
    if (std::isfinite(descentFrom_) && !(current < descentFrom_)) return;
    // Steps nest, so each puts back its predecessor's value; the outermost restores NaN, and the
    // next fitting can start from any size.
    const float outer = descentFrom_;
    descentFrom_ = current;
    setFontSize(current - 1);
    descentFrom_ = outer;
}

void KXPreviewTextObject::setQuorSpaceBetweenCharactersInPercent(float percent)
{
    const float old = characterSpaceValue_;
    // Must be stored before the restart: setFontSize passes this value back here, where old and
    // new are then equal, so the nested call applies the new spacing without restarting again.
    // Going from 10 to 5 percent with 40 points asked for tries 28 again.
    characterSpaceValue_ = percent;
    // A tighter spacing may fit at a larger size: fitting starts again from the size asked for.
    if (percent < old) setFontSize(realFontSize_);
    KXGenericFontAttributes* font = genericFontAttributes();
    if (KXTextObjectAttributes* attributes = textObjectAttributes(); attributes && font)
        attributes->setQuorSpaceBetweenCharacters(font->quorFontSize() * percent / 100);
    readjustFontSize();
}

// Refitting only lowers the size; growing back takes a new size or a tighter spacing.
void KXPreviewTextObject::setQuorBold(bool flag)
{
    if (KXTextObjectAttributes* attributes = textObjectAttributes()) attributes->setQuorBold(flag);
    readjustFontSize();
}

void KXPreviewTextObject::setQuorFont(plat::Font* font)
{
    if (KXGenericFontAttributes* attributes = genericFontAttributes()) attributes->setQuorFont(font);
}

#define KX_PASS_ON(Setter, ArgType)                                                                                    \
    void KXPreviewTextObject::Setter(ArgType value)                                                                    \
    {                                                                                                                  \
        if (KXTextObjectAttributes* attributes = textObjectAttributes()) attributes->Setter(value);                    \
    }
KX_PASS_ON(setQuorItalic, bool)
KX_PASS_ON(setQuorUnderlined, bool)
KX_PASS_ON(setQuorTextColor, plat::Color*)
KX_PASS_ON(setQuorOutlineColor, plat::Color*)
KX_PASS_ON(setQuorOutlineWidth, float)
KX_PASS_ON(setQuorOutlineEnabled, bool)
#undef KX_PASS_ON
