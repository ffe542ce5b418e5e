#include "deckcore/util/text/NSAttributedString+NSAttributedStringFittingExtension.h"
#include "platform/text/TextStorage.h"

plat::Ref<plat::TextStorage> textStorageFromAttributedString(const plat::AttributedString& string, plat::Size)
{
    return plat::TextStorage::createWithAttributedString(string);
}
