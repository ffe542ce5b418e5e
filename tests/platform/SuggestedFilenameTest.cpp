/*
 * Checks how a URLResponse comes by its file name, status, length and type: first from fields set
 * by hand, then from header text, last from requests to a loopback server. suggestedFilename tries
 * contentDisposition and falls back to url, so the first test sets just these two.
 * responseFromHeaderBlock and the URLConnection calls fill the same structure, which lets the
 * later tests ask it the same questions. The server must be ready before the first request, and
 * its addresses come from server.url.
 */
#include "platform/net/URLConnection.h"
#include "tests/support/LoopbackHTTPServer.h"

#include <gtest/gtest.h>

using plat::Error;
using plat::URLConnection;
using plat::URLResponse;
using testsupport::LoopbackHTTPServer;

TEST(SuggestedFilename, ComesFromContentDispositionElseTheAddressAndIsNeverAPath)
{
    // Percent escapes are decoded before folders are cut off: a%2F..%2F..%2Fb.stack becomes
    // a/../../b.stack and then b.stack. Quoted text loses its backslash escapes first too, so the
    // Windows path arrives with single backslashes and is cut at the last one. A name that is ".."
    // or not valid UTF-8 is dropped, and the address is used.
    struct Case {
        const char* url;
        // An empty string stands for a response without the field.
        const char* disposition;
        // "Unknown" is the result when neither source leaves a name. The bytes \xC3\x9C stand in a
        // literal of their own because the b after them would be read as a further hex digit.
        const char* name;
    } cases[] = {
        { "http://h/files/Quiz.stack", "", "Quiz.stack" },
        { "http://h/files/Unit%201.stack?x=1#top", "", "Unit 1.stack" },
        { "http://h/dl?id=4", "attachment; filename=\"Quiz.stack\"", "Quiz.stack" },
        { "http://h/dl", "attachment; filename=Quiz.stack; size=10", "Quiz.stack" },
        { "http://h/dl", "attachment; FileName=\"a \\\"b\\\".stack\"", "a \"b\".stack" },
        // The extended form wins wherever it stands; only UTF-8 is read.
        { "http://h/dl", "attachment; filename=\"plain.stack\"; filename*=UTF-8''%C3%9Cbung.stack",
            "\xC3\x9C"
            "bung.stack" },
        { "http://h/dl", "attachment; filename*=utf-8'de'%C3%9Cbung.stack; filename=plain.stack",
            "\xC3\x9C"
            "bung.stack" },
        { "http://h/dl", "attachment; filename*=ISO-8859-1''%DCbung.stack; filename=plain.stack", "plain.stack" },
        // Folder parts and control characters go; what is left must be a name.
        { "http://h/dl", "attachment; filename=\"../../.bashrc\"", ".bashrc" },
        { "http://h/dl", "attachment; filename=\"C:\\\\evil\\\\x.stack\"", "x.stack" },
        { "http://h/dl", "attachment; filename*=UTF-8''..%2F..%2Fetc%2Fpasswd", "passwd" },
        { "http://h/dl", "attachment; filename=\"a\x01\tb.stack\"", "ab.stack" },
        { "http://h/x/ok.stack", "attachment; filename=\"..\"", "ok.stack" },
        { "http://h/x/ok.stack", "attachment; filename=\"\xFF\xFE.stack\"", "ok.stack" },
        { "http://h/a%2F..%2F..%2Fb.stack", "", "b.stack" },
        { "http://h/", "", "Unknown" },
        { "http://h", "inline", "Unknown" },
        { "http://h/..", "attachment; filename=", "Unknown" },
    };
    for (const Case& c : cases) {
        // A fresh response for each row, so that no field of the row before can supply the name.
        URLResponse response;
        response.url = c.url;
        response.contentDisposition = c.disposition;
        EXPECT_EQ(response.suggestedFilename(), c.name) << c.url << " " << c.disposition;
    }
}

TEST(SuggestedFilename, HeaderBlocksGiveTheLastResponsesFields)
{
    // Three header blocks in a row, as a redirect and an interim answer leave them. Only the last
    // counts, so the length 0 of the 302 must not show. The line starting with a space continues
    // Content-Disposition, field names match in any case, and the lines without a colon or without
    // a name are passed over.
    const std::string block = "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n"
                              "HTTP/1.1 100 Continue\r\n\r\n"
                              "HTTP/2 200\r\ncontent-type: application/octet-stream; q=1\r\n"
                              "Content-Disposition: attachment;\r\n filename=\"Quiz.stack\"\r\n"
                              "content-length: 123456789012\r\nbroken line\r\n: no name\r\n\r\n";
    URLResponse response = plat::responseFromHeaderBlock("http://h/b", block);
    EXPECT_EQ(response.statusCode, 200);
    // Too large for 32 bits, so the length has to be kept in a wider type.
    EXPECT_EQ(response.expectedContentLength, 123456789012);
    EXPECT_EQ(response.mimeType, "application/octet-stream");
    EXPECT_EQ(response.suggestedFilename(), "Quiz.stack");

    // Negative, trailed by a letter, empty, and too large for 64 bits: each gives -1 for the
    // length while the status is still read. The lines here end in a bare \n, which is accepted as
    // well.
    for (const char* length : { "-5", "12x", "", "99999999999999999999999" }) {
        URLResponse r = plat::responseFromHeaderBlock(
            "http://h/", std::string("HTTP/1.0 200 OK\nContent-Length: ") + length + "\n\n");
        EXPECT_EQ(r.expectedContentLength, -1) << length;
        EXPECT_EQ(r.statusCode, 200);
    }
    EXPECT_EQ(plat::responseFromHeaderBlock("http://h/", "HTTP/1.1 abc\r\n\r\n").statusCode, 0);
}

TEST(HeadersOnly, StopsAfterTheFinalHeadersWithoutReadingTheBody)
{
    // A body far larger than anything fetched here, announced and never sent: a request that
    // waited for the body would hang until the time-out.
    const std::string huge = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                             "Content-Disposition: attachment; filename=\"Big.stack\"\r\n"
                             "Content-Length: 500000000\r\nConnection: close\r\n\r\nfirst bytes";
    // The two paths marked true never give a complete answer: /big announces 500000000 bytes and
    // holds 11, /silent has no text at all.
    LoopbackHTTPServer server({
        { "/big", { huge, true } },
        { "/moved", { LoopbackHTTPServer::redirect("/big"), false } },
        { "/silent", { "", true } },
        { "/named",
            { "HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=Named.stack\r\nContent-Length: 3\r\n"
              "Connection: close\r\n\r\nabc",
                false } },
    });
    ASSERT_TRUE(server.ready());

    for (const char* path : { "/big", "/moved" }) {
        URLResponse response;
        Error error;
        ASSERT_TRUE(URLConnection::sendHeadersOnly(server.url(path), &response, &error, 30)) << error.description();
        EXPECT_EQ(response.statusCode, 200) << path;
        // The response carries the address that finally answered, so /moved reports /big too.
        EXPECT_EQ(response.url, server.url("/big"));
        EXPECT_EQ(response.expectedContentLength, 500000000);
        EXPECT_EQ(response.suggestedFilename(), "Big.stack");
    }

    // A whole request reads the same field.
    std::string body;
    URLResponse whole;
    ASSERT_TRUE(URLConnection::sendSynchronousRequest(server.url("/named"), &body, &whole));
    EXPECT_EQ(body, "abc");
    EXPECT_EQ(whole.suggestedFilename(), "Named.stack");

    // Errors are errors: a missing page is a response, a silent server a time-out, another
    // scheme a refusal.
    URLResponse response;
    Error error;
    // True means that a response came, whatever its status; the 404 has to be read from
    // statusCode.
    ASSERT_TRUE(URLConnection::sendHeadersOnly(server.url("/missing"), &response, &error));
    EXPECT_EQ(response.statusCode, 404);
    // The short limit keeps the wait for the silent server to about half a second.
    EXPECT_FALSE(URLConnection::sendHeadersOnly(server.url("/silent"), &response, &error, 0.5));
    EXPECT_EQ(error.code, plat::URLErrorTimedOut);
    EXPECT_FALSE(URLConnection::sendHeadersOnly("file:///etc/passwd", &response, &error));
    EXPECT_EQ(error.code, plat::URLErrorUnsupportedURL);
}
