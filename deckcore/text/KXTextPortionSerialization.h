// A portion of styled text, or a set of font attributes, carried over the pasteboard under the
// system's own two types. The editing text view writes its selection with it when text or a font
// is copied or dragged, and reads it back when text or a font is pasted or dropped.
//
//   KXTextPortionSerialization::writeAttributedStringToPasteboardType(text, board,
//       KXSerializedRichTextPasteboardType);
//   plat::Ref<plat::AttributedString> back = KXTextPortionSerialization::
//       attributedStringWithPasteboardType(board, KXSerializedRichTextPasteboardType);
//
// The pasteboard entry is the portion's stored dictionary (property-list coding): "EXClassName"
// and, for whichever of the two values is set, "attributedString-EXMultiRepresentations" or
// "attributesDictionary-EXMultiRepresentations" (an absent value writes no key). Each holds the
// value's keyed archive (all its attributes) and, for the styled text, its cross-platform stored
// form beside it; the attributes dictionary has no cross-platform form, so an entry whose
// archive was written by a newer archive format gives no dictionary.
//
// The entry comes from another program: only this class is made from it (an entry naming any
// other class gives nothing), and only the classes allowed in stored archives are unarchived.
// The caller declares the type on the pasteboard before writing.
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/text/AttributedString.h"

#include <optional>
#include <string>
#include <vector>

namespace plat {
class Pasteboard;
}

inline constexpr const char* KXSerializedRichTextPasteboardType = "KXSerializedRichTextPasteboardType";
inline constexpr const char* KXSerializedFontAttributesPasteboardType = "KXSerializedFontAttributesPasteboardType";

class KXTextPortionSerialization : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXTextPortionSerialization, plat::Object)
public:
    KXTextPortionSerialization() = default;
    static plat::Ref<KXTextPortionSerialization> create() { return plat::make<KXTextPortionSerialization>(); }

    // A new portion holding the value, written with `writeToPasteboardType`; its answer.
    static bool writeAttributedStringToPasteboardType(
        plat::AttributedString* string, plat::Pasteboard* pasteboard, const std::string& type);
    static bool writeAttributesDictionaryToPasteboardType(
        const plat::Dictionary& attributes, plat::Pasteboard* pasteboard, const std::string& type);
    // The portion of the pasteboard's property list for the type; null when there is none or it
    // names another class than this one.
    static plat::Ref<KXTextPortionSerialization> textPortionWithPasteboardType(
        plat::Pasteboard* pasteboard, const std::string& type);
    // The values of that portion (null without a portion or value).
    static plat::Ref<plat::AttributedString> attributedStringWithPasteboardType(
        plat::Pasteboard* pasteboard, const std::string& type);
    static std::optional<plat::Dictionary> attributesDictionaryWithPasteboardType(
        plat::Pasteboard* pasteboard, const std::string& type);

    plat::AttributedString* attributedString() const { return attributedString_.get(); }
    void setAttributedString(plat::AttributedString* string);
    // Null when the portion holds no attributes dictionary.
    const std::optional<plat::Dictionary>& attributesDictionary() const { return attributesDictionary_; }
    void setAttributesDictionary(std::optional<plat::Dictionary> attributes);

    // The stored dictionary set for the type on the pasteboard; false when there is none or the
    // pasteboard refuses it.
    bool writeToPasteboardType(plat::Pasteboard* pasteboard, const std::string& type) const;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    const plat::Class* extraClassWithFixedStoringKeys() const override { return nullptr; }

private:
    plat::Ref<plat::AttributedString> attributedString_;
    std::optional<plat::Dictionary> attributesDictionary_;
};
