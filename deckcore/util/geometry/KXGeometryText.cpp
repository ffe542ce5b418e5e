#include "deckcore/util/geometry/KXGeometryText.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace {

// A reader over the text that refuses anything but the expected form.
class Scanner {
public:
    explicit Scanner(std::string_view text)
        : text_(text)
    {
    }

    void skipBlanks()
    {
        while (pos_ < text_.size()
            && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }
    bool expect(char c)
    {
        skipBlanks();
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }
    bool number(float& out)
    {
        skipBlanks();
        size_t start = pos_;
        bool plus = start < text_.size() && text_[start] == '+';
        if (plus) ++start;
        // from_chars would take "inf" and "nan": stored geometry is finite.
        if (start >= text_.size()) return false;
        char lead = text_[start];
        if (!(std::isdigit(static_cast<unsigned char>(lead)) || lead == '.' || (lead == '-' && !plus))) return false;
        const char* first = text_.data() + start;
        const char* last = text_.data() + text_.size();
        float v = 0;
        auto [end, ec] = std::from_chars(first, last, v);
        if (ec == std::errc::result_out_of_range) {
            // Too small for a float is 0; too large is refused.
            double wide = 0;
            auto [wideEnd, wideEc] = std::from_chars(first, last, wide);
            if (wideEc != std::errc() || !(std::fabs(wide) < 1)) return false;
            v = 0;
        } else if (ec != std::errc() || !std::isfinite(v)) {
            return false;
        }
        pos_ = size_t(end - text_.data());
        out = v;
        return true;
    }
    bool pair(float& a, float& b) { return expect('{') && number(a) && expect(',') && number(b) && expect('}'); }
    bool atEnd()
    {
        skipBlanks();
        return pos_ == text_.size();
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// The longest shortest text of a float is 15 characters ("-1.17549435e-38").
using FloatText = char[24];

// Writes the shortest text of `value` that reads back as the same float; answers its length.
size_t writeFloat(FloatText& out, float value)
{
    // Storing writes sizes and offsets of whole points by the thousand, and the shortest form of
    // a whole number below 100000 is its digits (the exponent form is never shorter there, and a
    // tie goes to the digits), which an integer conversion finds for a fraction of the cost.
    // Negative zero keeps its sign through the general path.
    if (value > -100000.0f && value < 100000.0f && !(value == 0.0f && std::signbit(value))) {
        int whole = int(value);
        if (float(whole) == value) return size_t(std::to_chars(out, out + sizeof out, whole).ptr - out);
    }
    auto [last, ec] = std::to_chars(out, out + sizeof out, value);
    if (ec != std::errc()) {
        out[0] = '0';
        return 1;
    }
    return size_t(last - out);
}

std::string pairString(double a, double b)
{
    FloatText first, second;
    size_t firstLength = writeFloat(first, float(a)), secondLength = writeFloat(second, float(b));
    std::string text;
    text.reserve(firstLength + secondLength + 4);
    text += '{';
    text.append(first, firstLength);
    text += ", ";
    text.append(second, secondLength);
    text += '}';
    return text;
}

} // namespace

std::string KXFloatString(float value)
{
    FloatText text;
    return std::string(text, writeFloat(text, value));
}

std::string KXStringFromPoint(plat::Point point) { return pairString(point.x, point.y); }
std::string KXStringFromSize(plat::Size size) { return pairString(size.width, size.height); }
std::string KXStringFromRect(const plat::Rect& rect)
{
    // GCC 12 falsely reports an overlapping copy (-Wrestrict) for a one-letter string literal put
    // before a string (or assigned to one), so the letter goes in as a char.
    return '{' + KXStringFromPoint(rect.origin) + ", " + KXStringFromSize(rect.size) + "}";
}

std::optional<plat::Point> KXParsePoint(std::string_view text)
{
    Scanner s(text);
    float x, y;
    if (!s.pair(x, y) || !s.atEnd()) return std::nullopt;
    return plat::Point { x, y };
}

std::optional<plat::Size> KXParseSize(std::string_view text)
{
    Scanner s(text);
    float w, h;
    if (!s.pair(w, h) || !s.atEnd()) return std::nullopt;
    return plat::Size { w, h };
}

std::optional<plat::Rect> KXParseRect(std::string_view text)
{
    Scanner s(text);
    float x, y, w, h;
    if (!s.expect('{') || !s.pair(x, y) || !s.expect(',') || !s.pair(w, h) || !s.expect('}') || !s.atEnd())
        return std::nullopt;
    return plat::Rect(x, y, w, h);
}

plat::Point KXPointFromString(std::string_view text) { return KXParsePoint(text).value_or(plat::Point {}); }
plat::Size KXSizeFromString(std::string_view text) { return KXParseSize(text).value_or(plat::Size {}); }
plat::Rect KXRectFromString(std::string_view text) { return KXParseRect(text).value_or(plat::Rect {}); }
