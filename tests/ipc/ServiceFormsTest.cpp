// The wire forms of requests to services: what a client takes as an answer and what it refuses.
#include "platform/foundation/PropertyList.h"
#include "platform/ipc/ServiceConnection.h"

#include <gtest/gtest.h>

namespace {

using plat::Dictionary;
using plat::Value;

std::vector<uint8_t> bytesOf(const Value& value)
{
    const plat::Data data = plat::PropertyList::writeBinary(value);
    return { data.span().begin(), data.span().end() };
}

TEST(ServiceForms, AnswersAndErrorsTravelAndMalformedRepliesAreRefused)
{
    plat::ServiceReply reply;
    reply.answer = Value(Dictionary { { "name", "Harbour" } });
    reply.error = plat::Error("WebCamDataProviderErrorDomain", 590031);
    reply.error->userInfo.set("why", Value("closed"));
    auto bytes = plat::encodeServiceReply(reply);
    ASSERT_TRUE(bytes);
    auto back = plat::decodeServiceReply(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->answer, reply.answer);
    ASSERT_TRUE(back->error);
    EXPECT_EQ(back->error->domain, "WebCamDataProviderErrorDomain");
    EXPECT_EQ(back->error->code, 590031);
    EXPECT_EQ(back->error->userInfo.find("why")->asString(), "closed");

    auto none = plat::decodeServiceReply(bytesOf(Value(Dictionary {})));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->answer.isNull());
    EXPECT_FALSE(none->error);

    const plat::Data xml = plat::PropertyList::writeXML(Value(Dictionary { { "answer", 1 } }));
    const std::vector<std::vector<uint8_t>> refused {
        {},
        { 'b', 'p', 'l', 'i', 's', 't', '0', '0' },
        { xml.span().begin(), xml.span().end() }, // the binary form only
        bytesOf(Value(plat::Array { Value(1) })),
        bytesOf(Value(Dictionary { { "error", "590031" } })),
        bytesOf(Value(Dictionary { { "error", Value(Dictionary { { "domain", "D" } }) } })),
        bytesOf(Value(Dictionary { { "error", Value(Dictionary { { "domain", 3 }, { "code", 1 } }) } })),
        bytesOf(Value(Dictionary { { "error", Value(Dictionary { { "domain", "D" }, { "code", "1" } }) } })),
        bytesOf(Value(Dictionary {
            { "error", Value(Dictionary { { "domain", "D" }, { "code", 1 }, { "userInfo", "text" } }) } })),
    };
    for (size_t i = 0; i < refused.size(); ++i) EXPECT_FALSE(plat::decodeServiceReply(refused[i])) << i;
}

TEST(ServiceForms, RegisteredNamesMapOntoBusNamesOnlyWhenOfTheForm)
{
    EXPECT_EQ(plat::ServiceConnection::busNameForRegisteredName("WebCamDataProviderService"),
        "org.quorvane.WebCamDataProviderService");
    EXPECT_EQ(plat::ServiceConnection::objectPathForRegisteredName("WebCamDataProviderService"),
        "/org/quorvane/WebCamDataProviderService");
    for (const char* name : { "", "9Lives", "a.b", "a/b", "with space", "dash-ed" })
        EXPECT_EQ(plat::ServiceConnection::busNameForRegisteredName(name), "") << name;
    // Arguments that cannot travel by copy are not sent.
    EXPECT_FALSE(plat::encodeServiceArguments({ { "object", Value(plat::Size { 1, 2 }) } }));
}

} // namespace
