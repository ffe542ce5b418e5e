// Element trees to text and back: the written form (declaration, indentation, "<a/>", escaping,
// attribute order), the reading of what was written, and the budgets on hostile documents.
#include "platform/xml/XMLTree.h"

#include "tests/support/HostileXML.h"

#include <gtest/gtest.h>
#include <string>

using plat::XMLTreeNode;

namespace {

// Builds a node by aggregate initialization, so the argument order must match the member order:
// name, attributes, children, text. Text comes last, and a leaf with text passes two empty lists
// first.
XMLTreeNode node(std::string name, std::vector<std::pair<std::string, std::string>> attributes = {},
    std::vector<XMLTreeNode> children = {}, std::string text = {})
{
    return XMLTreeNode { std::move(name), std::move(attributes), std::move(children), std::move(text) };
}

bool same(const XMLTreeNode& a, const XMLTreeNode& b)
{
    // Attributes are compared as a sequence, so a changed order counts as a difference. Comparing
    // the child counts first keeps the indexing below in range for both nodes.
    if (a.name != b.name || a.attributes != b.attributes || a.text != b.text || a.children.size() != b.children.size())
        return false;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (!same(a.children[i], b.children[i])) return false;
    return true;
}

} // namespace

TEST(XMLTreeTest, WritesIndentedDocumentWithAttributesInOrder)
{
    XMLTreeNode card = node("card", { { "uid", "u1" }, { "a", "2" } },
        { node("name", {}, {}, "Tom & \"Jerry\" <3"), node("comment"),
            node("behavior", { { "z", "1" }, { "b", "a<b" } }) });
    // Attributes keep the order given, "uid" before "a" and "z" before "b". Text stays on the line
    // of its tags so that indentation does not become part of it, and a node with neither text nor
    // children closes itself.
    EXPECT_EQ(plat::writeXMLTree(card),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<card uid=\"u1\" a=\"2\">\n"
        "  <name>Tom &amp; &quot;Jerry&quot; &lt;3</name>\n"
        "  <comment/>\n"
        "  <behavior z=\"1\" b=\"a&lt;b\"/>\n"
        "</card>\n");
}

TEST(XMLTreeTest, ReadsBackWhatItWrote)
{
    // Texts that must survive: blanks only, line breaks, non-ASCII, tabs and returns in attributes.
    XMLTreeNode stack = node("stack", { { "uid", "x" }, { "t", "a\tb\r\nc" } },
        { node("name", {}, {}, "  "), node("comment", {}, {}, "line 1\nline 2\n"), node("title", {}, {}, "Ĉu ŝi? 日本"),
            node("cardref", { { "refId", "1" } }, { node("size", {}, {}, "640,480") }) });
    std::string error;
    auto back = plat::readXMLTree<XMLTreeNode>(plat::writeXMLTree(stack), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_TRUE(same(*back, stack)) << plat::writeXMLTree(*back);
}

TEST(XMLTreeTest, TextThatXMLCannotCarryIsReplacedSoTheDocumentStaysReadable)
{
    // XML 1.0 forbids the control characters 01 and 02, FF never occurs in UTF-8, and C3 lacks its
    // second byte. Each becomes one U+FFFD, the bytes EF BF BD, so both values end in two of them.
    XMLTreeNode n = node("name", { { "v", std::string("a\x01") + "\xff" } }, {}, std::string("b\x02", 2) + "\xc3");
    auto back = plat::readXMLTree<XMLTreeNode>(plat::writeXMLTree(n));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, "b\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(back->attributes.at(0).second, "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(XMLTreeTest, RefusesHostileAndMalformedDocuments)
{
    struct Case {
        const char* what;
        std::string text;
    };
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "<a>";
    // Closing all 200 levels leaves the document well formed, so only its depth can be the reason
    // for refusing it.
    for (int i = 0; i < 200; ++i) deep += "</a>";
    const Case cases[] = {
        { "empty", "" },
        { "malformed", "<a><b></a>" },
        { "truncated", "<?xml version=\"1.0\"?><stack uid=\"1\"><card" },
        { "two roots", "<a/><b/>" },
        { "entity bomb", testsupport::billionLaughs("<a>&a19;</a>") },
        { "external entity", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>" },
        { "any document type", "<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>" },
        { "undeclared entity", "<a>&x;</a>" },
        { "too deep", deep },
    };
    // Stricter than the event parser: a document type is refused even if it declares just a
    // harmless internal entity.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(plat::readXMLTree<XMLTreeNode>(c.text, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    plat::XMLTreeLimits small;
    // The root counts and the limit is inclusive: four elements fail and three pass.
    small.maxElements = 3;
    EXPECT_FALSE(plat::readXMLTree<XMLTreeNode>("<a><b/><c/><d/></a>", nullptr, small));
    EXPECT_TRUE(plat::readXMLTree<XMLTreeNode>("<a><b/><c/></a>", nullptr, small));
    // The text below has 11 bytes but only two elements, so the byte limit alone refuses it.
    small.maxBytes = 5;
    EXPECT_FALSE(plat::readXMLTree<XMLTreeNode>("<a><b/></a>", nullptr, small));
    // Predefined and character references are read.
    auto ok = plat::readXMLTree<XMLTreeNode>("<a>&lt;&#x41;&amp;</a>");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->text, "<A&");
}
