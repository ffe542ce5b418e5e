#include "deckcore/legacy/KXOldFormatStructures.h"

#include "deckcore/util/collections/NSDictionary+KXExtensions.h"
#include "deckcore/util/system/DeckcoreID.h"

#include <cstdio>
#include <mutex>

plat::Value KXOldFormatLoadStructures()
{
    // Read once: every import asks for its own copy, which shares the loaded storage until a
    // parser changes it.
    static const plat::Value tree = [] {
        std::optional<plat::Dictionary> read
            = extraDictionaryNamedInBundle("OldFileFormatStructures", DeckcoreID::bundle());
        if (!read) std::fprintf(stderr, "KXOldFormatParser: no readable \"OldFileFormatStructures\"\n");
        return read ? plat::Value(std::move(*read)) : plat::Value();
    }();
    return tree;
}
