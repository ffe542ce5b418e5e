// A text object that previews another text object's styling in a view of a given size: it copies
// the source's text, character attributes and shadow, centres the text, and lowers the font size
// one point at a time until the text is no wider than the view. Nothing stores it.
//
// The shown size is at most 28 points; the size asked for is kept (`realFontSize`) so that a
// tighter character spacing, kept as a percentage of the size, restarts fitting from it. The
// descent ends at the first size that fits, at 1 point, or as soon as the size read back from the
// text does not go down (a text that never fits ends there, in finite steps).
#pragma once

#include "deckcore/text/KXTextObject.h"

#include <limits>

class KXPreviewTextObject : public KXTextObject {
    QUOR_OBJECT(KXPreviewTextObject, KXTextObject)
public:
    KXPreviewTextObject() = default;

    // Sized for an owner view of `ownerSize` (only its width counts); set up from `source` when
    // given.
    static plat::Ref<KXPreviewTextObject> initWithTextObjectSizeOfOwnerView(KXTextObject* source, plat::Size ownerSize);

    plat::Size maxAllowedSize() const { return maxAllowedSize_; }
    float characterSpaceValue() const { return characterSpaceValue_; }
    float realFontSize() const { return realFontSize_; }

    // Copies text, traits, font, size, colours, spacing (as a percentage, rounded half away from
    // zero; 0 for a source size that is not positive), centred alignment and shadow.
    void setupWithTextObject(KXTextObject* source);
    void updateWithTextObject(KXTextObject* source) { setupWithTextObject(source); }

    // Keeps `size` as the size asked for, then shows it (at most 28) and fits.
    void setQuorFontSize(float size);
    void setFontSize(float size);
    // One point smaller while the text is wider than the owner view.
    void readjustFontSize();
    // The spacing as a percentage of the font size; a tighter one restarts from the size asked
    // for.
    void setQuorSpaceBetweenCharactersInPercent(float percent);

    // Bold refits; the others do not.
    void setQuorBold(bool flag);
    void setQuorFont(plat::Font* font);
    void setQuorItalic(bool flag);
    void setQuorUnderlined(bool flag);
    void setQuorTextColor(plat::Color* color);
    void setQuorOutlineColor(plat::Color* color);
    void setQuorOutlineWidth(float width);
    void setQuorOutlineEnabled(bool flag);

    KXGenericFontAttributes* genericFontAttributes();
    KXMutableShadowAttributes* shadowAttributes();

protected:
    ~KXPreviewTextObject() override = default;

private:
    plat::Size maxAllowedSize_;
    float characterSpaceValue_ = 0;
    float realFontSize_ = 0;
    // The size a descent step started from (NaN outside a descent).
    float descentFrom_ = std::numeric_limits<float>::quiet_NaN();
};
