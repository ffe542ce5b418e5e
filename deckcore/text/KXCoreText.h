// The styled-text store of text objects. This first form holds plain text in one font with the
// shadow of the text block; the text engine's attributes, layout managers and storage come on
// top of it. What it answers already is the room its text needs at a given width.
#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/runtime/Class.h"
#include "platform/text/Font.h"

#include <string>

class KXCoreText : public plat::Object {
    QUOR_OBJECT(KXCoreText, plat::Object)
public:
    // The font of new text: Helvetica at 12 points (drawn with the face the machine matches for it).
    static plat::Ref<plat::Font> defaultFont();

    KXCoreText();

    const std::string& string() const { return string_; }
    void setString(std::string string) { string_ = std::move(string); }
    plat::Font* font() const { return font_.get(); }
    // A null font restores the default one.
    void setFont(plat::Font* font);
    // The offset of the text's shadow (zero: no room is taken for it).
    plat::Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(plat::Size offset) { shadowOffset_ = offset; }

    // The size the text needs laid out at `width` (the width itself when `fixedWidth`, else that
    // of its widest line), its height increased by the vertical shadow offset rounded up. Zero for
    // no text store; a width that is not positive lays the text out without a limit.
    static plat::Size quorSizeForText(const KXCoreText* text, float width, bool fixedWidth);

private:
    std::string string_;
    plat::Ref<plat::Font> font_;
    plat::Size shadowOffset_ {};
};
