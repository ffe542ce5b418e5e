// Which texts may name an object: at most 32 characters (UTF-16 units, as names are counted
// wherever they are stored or shown) and no line break (U+000A to U+000D, U+0085, U+2028,
// U+2029; a tab is no line break). A name that is not acceptable is corrected to the part before
// its first line break, cut to 32 characters.
//
// A cut never splits a character outside the basic plane: where the 32nd unit would be the
// first half of a pair, the name keeps 31 units (half a pair is no text that files can carry).
#pragma once

#include "platform/runtime/Class.h"

#include <string>

class KXUserObjectNamingStrategy : public plat::Object {
    QUOR_OBJECT(KXUserObjectNamingStrategy, plat::Object)
public:
    static constexpr size_t maximumNameLength = 32;

    static KXUserObjectNamingStrategy* defaultNamingStrategy();

    // Whether `name` is acceptable unchanged; its corrected form goes to `correctName` when given.
    bool isAcceptableObjectNameCorrectName(const std::string& name, std::string* correctName) const;
    bool isAcceptableObjectName(const std::string& name) const
    {
        return isAcceptableObjectNameCorrectName(name, nullptr);
    }
    // The name when acceptable, else its corrected form.
    std::string acceptableObjectName(const std::string& name) const;
};
