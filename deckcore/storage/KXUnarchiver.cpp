/*
 * Narrows the inherited decoder to the encodings "d" and "Q"; a null or other type returns false
 * before anything is read.
 */
#include "deckcore/storage/KXUnarchiver.h"

#include <cstring>

QUOR_DEFINE_CLASS(KXUnarchiver, "KXUnarchiver")

KXUnarchiver::~KXUnarchiver() = default;

bool KXUnarchiver::decodeValueOfObjCType(const char* type, void* value)
{
    if (!type || (std::strcmp(type, "d") != 0 && std::strcmp(type, "Q") != 0)) return false;
    return plat::PositionalUnarchiver::decodeValueOfObjCType(type, value);
}
