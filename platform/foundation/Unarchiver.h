// Reads the sequential archive that Archiver writes (see Archiver.h), with the keyed
// unarchiver's rules: the standard value classes plus the allowed ones, errors of
// NSCocoaErrorDomain / KeyedArchiveDecodeError, never a crash on bad bytes.
#pragma once

#include "platform/foundation/KeyedUnarchiver.h"

namespace plat {

class Unarchiver {
public:
    Unarchiver() = delete;

    [[nodiscard]] static Value unarchivedValue(
        const Data& data, KeyedUnarchiver::ClassNames allowedClasses = {}, Error* error = nullptr);
    [[nodiscard]] static Value unarchivedValueFromPropertyList(
        const Value& archive, KeyedUnarchiver::ClassNames allowedClasses = {}, Error* error = nullptr);
};

} // namespace plat
