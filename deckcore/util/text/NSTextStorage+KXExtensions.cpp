#include "deckcore/util/text/NSTextStorage+KXExtensions.h"
#include "platform/text/AttributedString.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"

plat::Size quorSizeForTextStorage(plat::TextStorage&, double, bool, double) { return {}; }
plat::Size quorSizeForTextStorage(plat::TextStorage& storage, double width, bool fixedWidth)
{
    return quorSizeForTextStorage(storage, width, fixedWidth, 5);
}
plat::Size quorSizeForAttributedString(const plat::AttributedString&, double, bool, double) { return {}; }
plat::Size quorSizeForAttributedString(const plat::AttributedString& string, double width, bool fixedWidth)
{
    return quorSizeForAttributedString(string, width, fixedWidth, 5);
}
plat::Size quorSizeOfTextInTextContainer(plat::TextContainer&, bool) { return {}; }
plat::Size quorTextBlockSizeForTextStorage(plat::TextStorage&, double, double) { return {}; }
plat::Size quorTextBlockSizeForAttributedString(const plat::AttributedString&, double, double) { return {}; }
plat::Size quorSizeForTextWithFixedHeight(double, double) { return {}; }
