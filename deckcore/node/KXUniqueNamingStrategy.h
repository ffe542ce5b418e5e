// Names for identifiers: the number follows the name directly, with the separator only when
// the name ends in a digit, so that the number stays apart from it. With "_": "Shape" gives
// "Shape2", "Shape3"...; "Shape1" gives "Shape1_2", "Shape1_3"...
#pragma once

#include "deckcore/node/KXUniqueNaming.h"
#include "platform/runtime/Class.h"

class KXUniqueNamingStrategy : public plat::Object, public KXUniqueNaming {
    QUOR_OBJECT(KXUniqueNamingStrategy, plat::Object)
public:
    // The one instance the process uses (strategies keep no state).
    static KXUniqueNamingStrategy* defaultNamingStrategy();

    std::optional<Series> candidateSeries(const std::string& name, const std::string& separator) const override;
};
