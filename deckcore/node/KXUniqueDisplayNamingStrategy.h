// Names people read: the separator, then a number, continuing a number the name ends in. With
// " ": "Card" gives "Card 2", "Card 3"...; "Card 5" gives "Card 6"...; "Card 1" gives "Card 1 2"
// (1 starts no series); "My card" gives "My card 1" (its last word is no number). Files take the
// same rule with "_" ("Card_2").
//
// The last part after the separator is read as the platform read a text's integer value:
// blanks skipped, an optional sign, the leading digits (0 when there are none), held within the
// 32-bit range.
#pragma once

#include "deckcore/node/KXUniqueNaming.h"
#include "platform/runtime/Class.h"

class KXUniqueDisplayNamingStrategy : public plat::Object, public KXUniqueNaming {
    QUOR_OBJECT(KXUniqueDisplayNamingStrategy, plat::Object)
public:
    // The one instance the process uses; generators without a strategy of their own use it.
    static KXUniqueDisplayNamingStrategy* defaultNamingStrategy();

    std::optional<Series> candidateSeries(const std::string& name, const std::string& separator) const override;
};
