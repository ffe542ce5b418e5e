// The styled-text store of text objects. This first form holds plain text in one font with the
// shadow of the text block; the text engine's attributes, layout managers and storage come on
// top of it. What it answers already is the room its text needs at a given width.
//
// Stored keys: "serializedText" (the plain text) and "_textStorageContainsDummyString". A store
// tells its parent (not retained) about its changes and records undo in the parent's manager.
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/Class.h"
#include "platform/text/Font.h"

#include <string>

namespace plat {
class UndoManager;
}
class KXCoreText;

// What a text store reports to (the text object's node data).
class KXCoreTextParent {
public:
    virtual ~KXCoreTextParent() = default;
    virtual plat::UndoManager* undoManager() = 0;
    virtual void textDidChangeTextWithUndoActionName(KXCoreText* text, const std::string& actionName) = 0;
    virtual void textDidChangeAttributeAffectingSize(
        KXCoreText* text, const std::string& attribute, bool affectingSize, const std::string& actionName)
        = 0;
    virtual void textDidChangeTextBlockAttribute(
        KXCoreText* text, const std::string& attribute, const std::string& actionName)
        = 0;
};

class KXCoreText : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXCoreText, plat::Object)
public:
    // The font of new text: Helvetica at 12 points (drawn with the face the machine matches for it).
    static plat::Ref<plat::Font> defaultFont();

    KXCoreText();
    // With that text (none: empty).
    explicit KXCoreText(std::string string);

    KXCoreTextParent* parent() const { return parent_; }
    void setParent(KXCoreTextParent* parent) { parent_ = parent; }
    bool containsDummyString() const { return containsDummyString_; }
    void setContainsDummyString(bool flag) { containsDummyString_ = flag; }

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

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override
    {
        return { "serializedText", "_textStorageContainsDummyString" };
    }

private:
    KXCoreTextParent* parent_ = nullptr;
    bool containsDummyString_ = false;
    std::string string_;
    plat::Ref<plat::Font> font_;
    plat::Size shadowOffset_ {};
};
