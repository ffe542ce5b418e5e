/*
 * Builds the sequential archive with a KeyedArchiver given another archiver name, storing the
 * value under the root key; the two methods differ only in asking for bytes or a property list.
 */
#include "platform/foundation/Archiver.h"

#include "platform/foundation/KeyedArchiveFormat.h"
#include "platform/foundation/KeyedArchiver.h"

namespace plat {

Data Archiver::archivedData(const Value& root, Error* error)
{
    KeyedArchiver archiver(archive::SequentialArchiverName);
    archiver.encodeValue(root, archive::RootKey);
    return archiver.encodedData(error);
}

Value Archiver::archivedPropertyList(const Value& root, Error* error)
{
    KeyedArchiver archiver(archive::SequentialArchiverName);
    archiver.encodeValue(root, archive::RootKey);
    return archiver.propertyList(error);
}

} // namespace plat
