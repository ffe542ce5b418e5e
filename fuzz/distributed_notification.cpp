// The fields of a notification signal from another process: any bytes are read or refused without
// harm; what is taken keeps its name and object, stays within the limits, carries no user info or
// a dictionary, and encodes to bytes that read back the same.
//
// Input: two big-endian 16-bit lengths (name, object), then the name, the object and the user-info
// bytes (the rest).
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/UTF8.h"
#include "platform/ipc/DistributedNotificationCenter.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4) return 0;
    size_t nameLength = size_t(data[0]) << 8 | data[1];
    size_t objectLength = size_t(data[2]) << 8 | data[3];
    data += 4;
    size -= 4;
    nameLength = std::min(nameLength, size);
    objectLength = std::min(objectLength, size - nameLength);
    const std::string_view name(reinterpret_cast<const char*>(data), nameLength);
    const std::string_view object(reinterpret_cast<const char*>(data + nameLength), objectLength);
    const std::span<const uint8_t> payload(data + nameLength + objectLength, size - nameLength - objectLength);

    auto notification = plat::decodeDistributedPayload(name, object, payload);
    if (!notification) return 0;
    if (notification->name != name || notification->object != object) fuzz::fail("the name or object changed");
    if (name.size() > plat::DistributedNotificationCenter::maximumNameLength
        || object.size() > plat::DistributedNotificationCenter::maximumObjectLength)
        fuzz::fail("a field over its limit was taken");
    if (!plat::isValidUTF8(name) || !plat::isValidUTF8(object) || name.find('\0') != std::string_view::npos
        || object.find('\0') != std::string_view::npos)
        fuzz::fail("a field that is not UTF-8 text was taken");
    if (payload.empty() != notification->userInfo.isNull()) fuzz::fail("user info appeared or vanished");
    if (payload.empty()) return 0;
    if (!notification->userInfo.isDictionary()) fuzz::fail("user info that is not a dictionary was taken");
    // What was taken goes out again unchanged (unless its new form is over the limit).
    auto encoded = plat::encodeDistributedPayload(notification->userInfo);
    if (!encoded) return 0;
    auto again = plat::decodeDistributedPayload(name, object, *encoded);
    if (!again) fuzz::fail("re-encoded user info was refused");
    if (!fuzz::sameValue(again->userInfo, notification->userInfo))
        fuzz::failValues("user info changed on the way out", notification->userInfo, again->userInfo);
    return 0;
}
