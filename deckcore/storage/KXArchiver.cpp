/*
 * Passes a value on to the positional writer only when its whole type string is "d" or "Q".
 */
#include "deckcore/storage/KXArchiver.h"

#include <cstring>

QUOR_DEFINE_CLASS(KXArchiver, "KXArchiver")

KXArchiver::~KXArchiver() = default;

void KXArchiver::encodeValueOfObjCType(const char* type, const void* value)
{
    if (!type || (std::strcmp(type, "d") != 0 && std::strcmp(type, "Q") != 0)) return;
    plat::PositionalArchiver::encodeValueOfObjCType(type, value);
}
