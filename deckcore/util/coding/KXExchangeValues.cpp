/*
 * Turns numbers, flags, lists and styled text into the strings of XML attributes and child
 * elements, and back. The readers take a pointer to the text, null standing for a missing
 * attribute, so the result of an attribute lookup can be passed straight to them. Number reading
 * goes through one chain: a list is split into parts, each part is read as a number, and that is
 * trimmed and parsed strictly, with 0 as the fallback. The functions share no state and can be
 * called in any order.
 */
#include "deckcore/util/coding/KXExchangeValues.h"

#include "deckcore/util/coding/KXXMLElement.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/text/AttributedString.h"

#include <cmath>
#include <glib.h>

std::string KXExchangeTrimmed(const std::string& text)
{
    const size_t a = text.find_first_not_of(" \t\r\n");
    const size_t b = text.find_last_not_of(" \t\r\n");
    // If `a` is found, `b` is too, so testing one is enough; text of white space alone gives an
    // empty string.
    return a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
}

std::optional<double> KXExchangeFiniteNumber(const std::string& text)
{
    const std::string t = KXExchangeTrimmed(text);
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = g_ascii_strtod(t.c_str(), &end);
    // The end pointer must reach the last character, so "12px" is refused; "1e999" overflows to
    // infinity and is refused too.
    if (end != t.c_str() + t.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

bool KXExchangeBoolValue(const std::string* text)
{
    if (!text) return false;
    const std::string t = KXExchangeTrimmed(*text);
    if (t.empty()) return false;
    const char c = t[0];
    if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
    char* end = nullptr;
    const double value = g_ascii_strtod(t.c_str(), &end);
    // Unlike the strict number reading, trailing text is accepted here: "2x" is true. "NO" parses
    // no digits, leaves `end` at the start and is false.
    return end != t.c_str() && std::isfinite(value) && value != 0;
}

void KXExchangeSetStyledTextArchive(KXXMLElement& element, const plat::AttributedString& text)
{
    plat::Error error;
    const plat::Data archive = plat::KeyedArchiver::archivedData(
        plat::Value(plat::Ref<plat::AttributedString>(const_cast<plat::AttributedString*>(&text))), &error);
    // An empty archive is the sign of failure; `error` is not consulted.
    if (archive.empty()) return;
    gchar* encoded = g_base64_encode(archive.bytes(), archive.size());
    element.setAttribute("archive", encoded);
    g_free(encoded);
}

plat::Ref<plat::AttributedString> KXExchangeStyledTextArchive(const KXXMLElement& element)
{
    const std::string* encoded = element.attribute("archive");
    if (!encoded) return nullptr;
    gsize length = 0;
    guchar* bytes = g_base64_decode(encoded->c_str(), &length);
    plat::Error error;
    // The decoded bytes are binary and may contain zeros, so their length has to go along with
    // them.
    const plat::Value value = plat::KeyedUnarchiver::unarchivedValue(plat::Data(bytes, length),
        { "NSAttributedString", "NSMutableAttributedString", "NSFont", "NSColor", "NSParagraphStyle",
            "NSMutableParagraphStyle", "NSShadow", "NSTextTab" },
        &error);
    g_free(bytes);
    return plat::Ref<plat::AttributedString>(value.asObject<plat::AttributedString>());
}

const char* KXExchangeFlag(bool flag) { return flag ? "1" : "0"; }

std::string KXExchangeFormat(const char* format, double value)
{
    char buffer[G_ASCII_DTOSTR_BUF_SIZE + 64];
    // Huge values in "%f" need more room than any the model stores; they are written as the
    // largest finite float would be bounded by the buffer.
    if (!std::isfinite(value) || std::fabs(value) > 1e30) value = std::isnan(value) ? 0 : std::copysign(1e30, value);
    // At the 1e30 limit "%f" needs 31 digits, a point and 6 decimals, which fits the buffer with
    // room for a sign; a format with a very large precision would not.
    return g_ascii_formatd(buffer, sizeof buffer, format, value);
}

double KXExchangeNumber(const std::string* text)
{
    if (!text) return 0;
    return KXExchangeFiniteNumber(*text).value_or(0);
}

std::vector<double> KXExchangeNumberList(const std::string* text)
{
    std::vector<double> numbers;
    if (!text) return numbers;
    size_t start = 0;
    // Empty parts count as 0 so that later numbers keep their positions: "1,,3" gives 1, 0, 3, and
    // an empty text gives a single 0.
    for (;;) {
        const size_t comma = text->find(',', start);
        const std::string part = text->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        numbers.push_back(KXExchangeNumber(&part));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return numbers;
}

KXXMLElement KXExchangeTextElement(const char* name, const std::string& text)
{
    KXXMLElement element { name, {}, {} };
    element.text = text;
    return element;
}

std::string KXExchangeChildText(const KXXMLElement& element, const char* name)
{
    const KXXMLElement* child = element.firstChild(name);
    return child ? child->text : std::string();
}

const std::string* KXExchangeChildAttribute(const KXXMLElement& element, const char* child, const char* attribute)
{
    const KXXMLElement* c = element.firstChild(child);
    // If the first child of that name lacks the attribute, the answer is null, even when a later
    // sibling has it.
    return c ? c->attribute(attribute) : nullptr;
}
