// Plain geometric values shared by every layer: double precision, the original's coordinate
// rules (origin at the lower left unless a view is flipped).
#pragma once

#include <cmath>
#include <cstdint>

namespace plat {

// Point and Size have constructors, as Rect does, so that "Size(w, h)" also compiles where a
// compiler lacks parenthesised aggregate initialisation (clang before 16, which fuzz builds use).
struct Point {
    double x = 0, y = 0;
    Point() = default;
    Point(double x, double y)
        : x(x)
        , y(y)
    {
    }
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0, height = 0;
    Size() = default;
    Size(double width, double height)
        : width(width)
        , height(height)
    {
    }
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;
    Rect() = default;
    Rect(Point o, Size s)
        : origin(o)
        , size(s)
    {
    }
    Rect(double x, double y, double w, double h)
        : origin { x, y }
        , size { w, h }
    {
    }
    double minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
    double minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
    double maxX() const { return size.width < 0 ? origin.x : origin.x + size.width; }
    double maxY() const { return size.height < 0 ? origin.y : origin.y + size.height; }
    bool isEmpty() const { return size.width == 0 || size.height == 0; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A run of positions (location, length) in UTF-16 code units or indexes.
struct Range {
    uint64_t location = 0, length = 0;
    uint64_t end() const { return location + length; }
    friend bool operator==(const Range&, const Range&) = default;
};

// (a, b, c, d, tx, ty) maps (x, y) to (a·x + c·y + tx, b·x + d·y + ty).
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

// Every component a number (no infinity, no NaN).
inline bool transformIsFinite(const AffineTransform& t)
{
    return std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) && std::isfinite(t.tx)
        && std::isfinite(t.ty);
}

} // namespace plat
