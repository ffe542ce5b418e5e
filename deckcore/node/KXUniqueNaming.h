// How a unique-name generator proposes names when the one it was given is taken: a strategy
// answers the candidate for each step (1, 2, ...), always from the name first given, never from
// the last candidate.
//
// Every strategy of the system proposes a prefix followed by consecutive numbers, and says so
// through `candidateSeries`: the generator then finds the first free candidate by noting which
// numbers the items' names take, in one pass over the items, instead of one pass per
// candidate. A strategy whose candidates are of another form answers nothing there, and the
// generator asks it step by step.
#pragma once

#include "platform/runtime/Protocol.h"

#include <cstdint>
#include <optional>
#include <string>

class KXUniqueNaming {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXUniqueNaming() = default;

    // The candidate of step `step` (from 1) for `name`: by default the step's member of the
    // series, which a strategy that answers none must override this to replace.
    virtual std::string uniqueNameStepUniqueSeparator(
        const std::string& name, uint32_t step, const std::string& separator) const;

    // Candidate of step s = `prefix` followed by the decimal form of `first` + s − 1.
    struct Series {
        std::string prefix;
        int64_t first = 0;
    };
    virtual std::optional<Series> candidateSeries(const std::string& name, const std::string& separator) const
    {
        return std::nullopt;
    }
};
