/*
 * Holds the registered reader in a function-local static, which exists before its first use even
 * during static initialization.
 */
#include "deckcore/model/KXOldFormatReading.h"

namespace {

KXOldFormatReader& registeredReader()
{
    static KXOldFormatReader reader;
    return reader;
}

} // namespace

void KXRegisterOldFormatReader(KXOldFormatReader reader) { registeredReader() = std::move(reader); }

const KXOldFormatReader& KXRegisteredOldFormatReader() { return registeredReader(); }
