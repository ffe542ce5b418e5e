// The keys the button stores and reads on itself: a copied style carries the title's style and
// the opacity; a pasted style (or any dictionary carrying them) is read back through the same
// keys. The file state itself is stored by the node data.
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXButtonObjectData.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/util/coding/EXCodingContext.h"

std::vector<std::string> KXButtonObject::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXSystemSquareButton::keysForExtraStoringWithCodingContext(context);
    if (context && context->codingOperation() == KXObjectStyleCodingOperation)
        keys.insert(keys.end(),
            { extraKeyForMultiRepresentations("titleColor"), "quorUnderlined", "quorOutlineEnabled", "quorOutlineColor",
                "quorOutlineWidth", "quorShadowEnabled", "quorShadowOffsetAsString", "quorShadowBlurRadius",
                "quorSpaceBetweenCharacters", "opacity" });
    return keys;
}

std::vector<std::string> KXButtonObject::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXSystemSquareButton::keysForExtraLoadingWithCodingContext(context);
    keys.insert(keys.end(),
        { extraKeyForMultiRepresentations("titleColor"), "quorUnderlined", "quorOutlineEnabled", "quorOutlineColor",
            "quorOutlineWidth", "opacity", "titleVisible", "iconVisible", "hasHighlight",
            extraKeyForCollection("backgroundStyleToBackroundDictionary"), "backgroundStyle",
            "quorSpaceBetweenCharacters" });
    if (context && context->codingOperation() == KXObjectStyleCodingOperation)
        keys.insert(keys.end(), { "quorShadowEnabled", "quorShadowOffsetAsString", "quorShadowBlurRadius" });
    else
        keys.insert(keys.end(), { "titleShadowEnabled", "titleShadowOffsetAsString", "titleShadowBlurRadius" });
    return keys;
}
