// The fields of an incoming notification signal: what is taken and what is refused.
#include "platform/foundation/PropertyList.h"
#include "platform/ipc/DistributedNotificationCenter.h"

#include <gtest/gtest.h>

using plat::DistributedNotificationCenter;
using plat::Value;

namespace {

std::vector<uint8_t> bytesOf(const plat::Data& data) { return { data.span().begin(), data.span().end() }; }

std::vector<uint8_t> binaryPlist(const Value& value) { return bytesOf(plat::PropertyList::writeBinary(value)); }

} // namespace

TEST(DistributedPayload, TakesWellFormedFieldsAndRefusesEachFault)
{
    const Value info = Value::dict({ { "version", "2.1" }, { "count", 3 },
        { "nested", Value::dict({ { "bytes", plat::Data(std::string_view("\x00\x01\x02", 3)) } }) } });
    const std::vector<uint8_t> dictionary = binaryPlist(info);
    std::vector<uint8_t> truncated = dictionary;
    truncated.resize(truncated.size() / 2);
    const std::string nameAtLimit(DistributedNotificationCenter::maximumNameLength, 'n');
    const std::string objectAtLimit(DistributedNotificationCenter::maximumObjectLength, 'o');

    struct Case {
        const char* what;
        std::string name;
        std::string object;
        std::vector<uint8_t> payload;
        bool taken;
    };
    const Case cases[] = {
        { "no user info", "Started", "", {}, true },
        { "a dictionary", "Completed", "com.example.checker", dictionary, true },
        { "an empty dictionary", "Completed", "id", binaryPlist(Value::dict({})), true },
        { "name and object at their limits", nameAtLimit, objectAtLimit, {}, true },
        { "name over its limit", nameAtLimit + "n", "", {}, false },
        { "object over its limit", "n", objectAtLimit + "o", {}, false },
        { "name with a NUL", std::string("a\0b", 3), "", {}, false },
        { "object with a NUL", "n", std::string("a\0b", 3), {}, false },
        { "name not UTF-8", "caf\xC3(", "", {}, false },
        { "object not UTF-8", "n", "\xFF\xFE", {}, false },
        { "array at the root", "n", "", binaryPlist(Value::array({ 1, 2 })), false },
        { "a string at the root", "n", "", binaryPlist(Value("text")), false },
        { "truncated", "n", "", truncated, false },
        { "XML form", "n", "", bytesOf(plat::PropertyList::writeXML(info)), false },
        { "not a property list", "n", "", { 'b', 'p', 'l', 'i', 's', 't' }, false },
        { "over the size limit", "n", "",
            std::vector<uint8_t>(DistributedNotificationCenter::maximumUserInfoLength + 1), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto decoded = plat::decodeDistributedPayload(c.name, c.object, c.payload);
        ASSERT_EQ(decoded.has_value(), c.taken);
        if (!decoded) continue;
        EXPECT_EQ(decoded->name, c.name);
        EXPECT_EQ(decoded->object, c.object);
        if (c.payload.empty())
            EXPECT_TRUE(decoded->userInfo.isNull());
        else
            EXPECT_EQ(decoded->userInfo, plat::PropertyList::readBinary(c.payload));
    }
    EXPECT_EQ(plat::decodeDistributedPayload("n", "", dictionary)->userInfo, info);
}

TEST(DistributedPayload, EncodesNullAndDictionariesOnly)
{
    EXPECT_EQ(plat::encodeDistributedPayload(Value()), std::vector<uint8_t> {});
    EXPECT_FALSE(plat::encodeDistributedPayload(Value::array({ 1 })));
    EXPECT_FALSE(plat::encodeDistributedPayload(Value("text")));

    const Value info = Value::dict({ { "KXVersion", "1.2" } });
    auto encoded = plat::encodeDistributedPayload(info);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(plat::decodeDistributedPayload("n", "", *encoded)->userInfo, info);

    const Value huge = Value::dict(
        { { "blob", plat::Data(std::vector<uint8_t>(DistributedNotificationCenter::maximumUserInfoLength)) } });
    EXPECT_FALSE(plat::encodeDistributedPayload(huge));
}
