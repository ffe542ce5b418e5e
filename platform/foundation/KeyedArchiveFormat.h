// Shared by the keyed archiver and unarchiver (not for other callers): the names of the archive
// layout, the text form of boxed geometry and the guards of their recursion.
#pragma once

#include "platform/runtime/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::archive {

inline constexpr const char* ArchiverKey = "$archiver";
inline constexpr const char* VersionKey = "$version";
inline constexpr const char* TopKey = "$top";
inline constexpr const char* ObjectsKey = "$objects";
inline constexpr const char* ClassKey = "$class";
inline constexpr const char* ClassNameKey = "$classname";
inline constexpr const char* ClassesKey = "$classes";
inline constexpr const char* NullObject = "$null";
inline constexpr const char* RootKey = "root";
inline constexpr int64_t FormatVersion = 100000;

inline constexpr const char* KeyedArchiverName = "NSKeyedArchiver";
inline constexpr const char* SequentialArchiverName = "NSArchiver";

// The kinds of boxed geometry under "NS.special". 1 to 4 are the platform's own numbers; 12 for
// an affine transform is ours (the platform archived transforms as a class of their own).
enum : int64_t {
    ValuePointKind = 1,
    ValueSizeKind = 2,
    ValueRectKind = 3,
    ValueRangeKind = 4,
    ValueTransformKind = 12,
};

// "{x, y}", "{w, h}", "{{x, y}, {w, h}}" and "{a, b, c, d, tx, ty}", with each number in its
// shortest form that reads back to the same double.
std::string pointText(Point p);
std::string sizeText(Size s);
std::string rectText(const Rect& r);
std::string transformText(const AffineTransform& t);

// The reverse; nothing for text of another shape (spaces around numbers and commas allowed).
// Numbers are finite decimals with at most one sign: "inf", "nan" and "+-1" are refused.
std::optional<Point> parsePoint(std::string_view text);
std::optional<Size> parseSize(std::string_view text);
std::optional<Rect> parseRect(std::string_view text);
std::optional<AffineTransform> parseTransform(std::string_view text);

// Counts one level of nesting for the length of a scope.
class DepthGuard {
public:
    explicit DepthGuard(size_t& depth)
        : depth_(depth)
    {
        ++depth_;
    }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    size_t& depth_;
};

// Pushes `item` onto `stack` for the length of a scope: the dictionary that the coder's
// operations fill or read while one object is encoded or decoded.
template <class T> class ScopedPush {
public:
    ScopedPush(std::vector<T>& stack, T item)
        : stack_(stack)
    {
        stack_.push_back(item);
    }
    ~ScopedPush() { stack_.pop_back(); }
    ScopedPush(const ScopedPush&) = delete;
    ScopedPush& operator=(const ScopedPush&) = delete;

private:
    std::vector<T>& stack_;
};

// A key as stored in an object's dictionary: keys the caller chooses that begin with "$" get
// one more "$", so that they never meet "$class" or the other names of the layout.
std::string escapedKey(std::string_view key);

} // namespace plat::archive
