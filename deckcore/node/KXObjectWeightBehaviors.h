// Order weights: the children of a node keep their order on disk through short strings of
// numbers stored with every child. A weight is one or more unsigned 32-bit decimal components
// joined by "." ("2147483647", "5.1", "5.2147483647"); weights compare numerically, runs of
// digits as numbers and a weight that is a prefix of a longer one first, so
// 5 < 5.1 < 5.2147483647 < 6 and 5.9 < 5.10.
//
// The weight "1" marks an object that was never placed: insertion always replaces it.
// The operations on arrays of weighted objects are in NSMutableArray+KXWeightBehaviors.h.
#pragma once

#include "platform/runtime/Protocol.h"

#include <string>
#include <string_view>

// -1, 0 or 1: `a` against `b` in weight order. Runs of ASCII digits compare by value (leading
// zeros do not count), other bytes by their value, and a shorter text that is a prefix of the
// longer sorts first. No allocation.
int KXCompareQuorWeights(std::string_view a, std::string_view b);

class KXObjectWeightBehaviors {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXObjectWeightBehaviors() = default;

    virtual std::string weight() const = 0;
    virtual void setWeight(const std::string& weight) = 0;
    // This object's weight against the other's, as KXCompareQuorWeights.
    virtual int compareWeight(const KXObjectWeightBehaviors& other) const
    {
        return KXCompareQuorWeights(weight(), other.weight());
    }
};
