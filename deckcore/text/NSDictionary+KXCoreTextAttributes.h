// An attribute dictionary read in the program's own terms (family, bold, outline, shadow angle),
// so that a dictionary can stand wherever an attribute source is taken.
//
//   plat::Ref<KXDictionaryTextAttributes> source = KXDictionaryTextAttributes::create(attributes);
//   bool bold = source->isQuorBold();
//
// Missing attributes answer their null values (the user font at 13, black, the default paragraph
// style, the text objects' default shadow), except that a dictionary without a shadow answers
// isQuorShadowEnabled false, and one without a stroke width isQuorOutlineEnabled false. Fonts are
// judged by the traits the shared FontManager reports.
#pragma once

#include "deckcore/text/KXCoreTextInterface.h"
#include "platform/runtime/Class.h"

#include <optional>

class KXDictionaryTextAttributes : public plat::Object, public virtual KXCoreTextAttributes {
    QUOR_OBJECT(KXDictionaryTextAttributes, plat::Object)
public:
    KXDictionaryTextAttributes() = default;
    explicit KXDictionaryTextAttributes(plat::Dictionary attributes)
        : attributes_(std::move(attributes))
    {
    }
    static plat::Ref<KXDictionaryTextAttributes> create(plat::Dictionary attributes);

    const plat::Dictionary& attributes() const { return attributes_; }

    // KXCoreTextAttributes
    plat::Ref<plat::Font> quorFont() override;
    std::string quorFontFamily() override;
    float quorFontSize() override;
    bool isQuorBold() override;
    bool isQuorItalic() override;
    bool isQuorUnderlined() override;
    bool isQuorCondensed() override;
    bool isQuorExpanded() override;
    // True when a stroke width is present, whatever its value.
    bool isQuorOutlineEnabled() override;
    float quorOutlineWidth() override;
    // The stroke colour, else the text colour.
    plat::Ref<plat::Color> quorOutlineColor() override;
    bool isQuorShadowEnabled() override;
    float quorShadowAngle() override;
    plat::Size quorShadowOffset() override;
    float quorShadowBlurRadius() override;
    float quorShadowDistance() override;
    plat::Ref<plat::Color> quorTextColor() override;
    uint64_t quorTextAlignment() override;
    float quorSpaceBetweenLines() override;
    float quorSpaceBetweenCharacters() override;
    // The dictionary itself.
    plat::Dictionary quorTextAttributesDictionary() override;

private:
    plat::Dictionary attributes_;
};

// The attributes an attribute source stands for: a dictionary itself; an attributed string's or a
// store's attributes of its text (an object answering KXCoreTextAttributes); the attributes of the
// text storage of an object answering `textStorage`. Nothing for null or anything else.
std::optional<plat::Dictionary> KXTextAttributesDictionaryOfSource(const plat::Value& source);
