// The sequential archive, what stored dictionaries name with the "-EXUseArchiver" key suffix.
//
// Its byte form is this system's own and need be readable by nothing else, so it is the keyed
// archive's object graph under another name: the same property list with "$archiver" =
// "NSArchiver", written as a binary property list. It round-trips everything the keyed archive
// does, under the same safety rules when read (see KeyedUnarchiver.h), and the two forms are
// never mistaken for each other: each reader refuses the other's "$archiver".
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Value.h"

namespace plat {

class Archiver {
public:
    Archiver() = delete;

    // `root` as archive bytes; empty with the error (KeyedArchiveEncodeError) on failure.
    [[nodiscard]] static Data archivedData(const Value& root, Error* error = nullptr);
    // The same archive as a property-list value.
    [[nodiscard]] static Value archivedPropertyList(const Value& root, Error* error = nullptr);
};

} // namespace plat
