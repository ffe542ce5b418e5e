#include "platform/foundation/KeyedArchiveFormat.h"

#include <charconv>
#include <cmath>

namespace plat::archive {

namespace {

void appendNumber(std::string& out, double v)
{
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc()) {
        out += "0";
        return;
    }
    out.append(buf, end);
}

std::string numberList(std::initializer_list<double> values)
{
    std::string out = "{";
    bool first = true;
    for (double v : values) {
        if (!first) out += ", ";
        first = false;
        appendNumber(out, v);
    }
    out += "}";
    return out;
}

// A small cursor over the geometry text: braces, commas and numbers, with spaces between.
struct Scanner {
    std::string_view text;
    size_t pos = 0;

    void skipSpaces()
    {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n')) ++pos;
    }
    bool expect(char c)
    {
        skipSpaces();
        if (pos >= text.size() || text[pos] != c) return false;
        ++pos;
        return true;
    }
    // A finite decimal number with at most one sign. from_chars alone would also take "inf",
    // "nan" and, after a "+" skipped here, a second sign ("+-1").
    bool number(double& out)
    {
        skipSpaces();
        const char* first = text.data() + pos;
        const char* last = text.data() + text.size();
        bool plus = first < last && *first == '+';
        if (plus) ++first; // from_chars takes no plus sign
        if (first == last) return false;
        bool digitOrPoint = (*first >= '0' && *first <= '9') || *first == '.';
        if (!digitOrPoint && !(*first == '-' && !plus)) return false;
        double v = 0;
        auto [end, ec] = std::from_chars(first, last, v);
        if (ec != std::errc() || !std::isfinite(v)) return false;
        out = v;
        pos = size_t(end - text.data());
        return true;
    }
    // "{a, b, ...}" with exactly `n` numbers.
    bool numbers(double* out, int n)
    {
        if (!expect('{')) return false;
        for (int i = 0; i < n; ++i) {
            if (i > 0 && !expect(',')) return false;
            if (!number(out[i])) return false;
        }
        return expect('}');
    }
    bool atEnd()
    {
        skipSpaces();
        return pos == text.size();
    }
};

} // namespace

std::string pointText(Point p) { return numberList({ p.x, p.y }); }
std::string sizeText(Size s) { return numberList({ s.width, s.height }); }
// GCC 12 falsely reports an overlapping copy (-Wrestrict) for a one-letter string literal put
// before a string (or assigned to one), so the letter goes in as a char.
std::string rectText(const Rect& r) { return '{' + pointText(r.origin) + ", " + sizeText(r.size) + "}"; }
std::string transformText(const AffineTransform& t) { return numberList({ t.a, t.b, t.c, t.d, t.tx, t.ty }); }

std::optional<Point> parsePoint(std::string_view text)
{
    Scanner s { text };
    double v[2];
    if (!s.numbers(v, 2) || !s.atEnd()) return std::nullopt;
    return Point { v[0], v[1] };
}

std::optional<Size> parseSize(std::string_view text)
{
    Scanner s { text };
    double v[2];
    if (!s.numbers(v, 2) || !s.atEnd()) return std::nullopt;
    return Size { v[0], v[1] };
}

std::optional<Rect> parseRect(std::string_view text)
{
    Scanner s { text };
    double o[2], z[2];
    if (!s.expect('{') || !s.numbers(o, 2) || !s.expect(',') || !s.numbers(z, 2) || !s.expect('}') || !s.atEnd())
        return std::nullopt;
    return Rect(o[0], o[1], z[0], z[1]);
}

std::optional<AffineTransform> parseTransform(std::string_view text)
{
    Scanner s { text };
    double v[6];
    if (!s.numbers(v, 6) || !s.atEnd()) return std::nullopt;
    return AffineTransform { v[0], v[1], v[2], v[3], v[4], v[5] };
}

std::string escapedKey(std::string_view key)
{
    // GCC 12 falsely reports an overlapping copy (-Wrestrict) for a one-letter string literal put
    // before a string (or assigned to one), so the letter goes in as a char.
    if (!key.empty() && key.front() == '$') return '$' + std::string(key);
    return std::string(key);
}

} // namespace plat::archive
