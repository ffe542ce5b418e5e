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

std::string pairString(double a, double b)
{
    return "{" + KXFloatString(float(a)) + ", " + KXFloatString(float(b)) + "}";
}

} // namespace

std::string KXFloatString(float value)
{
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return "0";
    return std::string(buffer, end);
}

std::string KXStringFromPoint(plat::Point point) { return pairString(point.x, point.y); }
std::string KXStringFromSize(plat::Size size) { return pairString(size.width, size.height); }
std::string KXStringFromRect(const plat::Rect& rect)
{
    return "{" + KXStringFromPoint(rect.origin) + ", " + KXStringFromSize(rect.size) + "}";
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
