/*
 * Runs the keyed unarchiver over a sequential archive: both entry points build one under the
 * sequential archiver's name, from bytes or from a property list value, and answer its decoded
 * root.
 */
#include "platform/foundation/Unarchiver.h"

#include "platform/foundation/KeyedArchiveFormat.h"

namespace plat {

Value Unarchiver::unarchivedValue(const Data& data, KeyedUnarchiver::ClassNames allowedClasses, Error* error)
{
    KeyedUnarchiver unarchiver(data, std::move(allowedClasses), archive::SequentialArchiverName);
    return unarchiver.decodeRoot(error);
}

Value Unarchiver::unarchivedValueFromPropertyList(
    const Value& plist, KeyedUnarchiver::ClassNames allowedClasses, Error* error)
{
    KeyedUnarchiver unarchiver(plist, std::move(allowedClasses), archive::SequentialArchiverName);
    return unarchiver.decodeRoot(error);
}

} // namespace plat
