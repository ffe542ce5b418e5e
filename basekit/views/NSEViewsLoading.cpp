/*
 * Makes window, view and screen conversions callable by name through three tables of operations.
 * Each adapter takes its receiver as a plain object and its arguments as a span, casts the
 * receiver, unpacks the first argument, calls the platform conversion and boxes the result as a
 * value. A static initialiser passes the three tables to NSEAddMethodsFromTable when the library
 * is loaded, and callers may run the same load operations again on a class and version of their
 * own.
 */
#include "basekit/views/NSEViewsLoading.h"

#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace {

// The pointer form of dynamic_cast answers null for a receiver of another class instead of
// throwing; the adapters test for that.
template <class T> T* as(plat::Object& self) { return dynamic_cast<T*>(&self); }

// A call without arguments yields a default-made value, so no adapter indexes an empty span.
// Arguments after the first are ignored.
plat::Value argument(std::span<const plat::Value> arguments)
{
    return arguments.empty() ? plat::Value() : arguments[0];
}

// Each operation answers its argument unchanged when the receiver is not of its class.
plat::Value windowRectToScreen(plat::Object& self, std::span<const plat::Value> a)
{
    auto* w = as<plat::Window>(self);
    plat::Rect r = argument(a).asRect();
    // Only the origin goes through the conversion; the size is carried over as it is.
    return w ? plat::Value(plat::Rect(w->convertBaseToScreen(r.origin), r.size)) : argument(a);
}

// The way back from windowRectToScreen, again moving the origin alone.
plat::Value windowRectFromScreen(plat::Object& self, std::span<const plat::Value> a)
{
    auto* w = as<plat::Window>(self);
    plat::Rect r = argument(a).asRect();
    return w ? plat::Value(plat::Rect(w->convertScreenToBase(r.origin), r.size)) : argument(a);
}

// Stands for the backing conversions of windows and screens, in both directions. The receiver is
// not looked at, so there is no cast here.
plat::Value unchanged(plat::Object&, std::span<const plat::Value> a) { return argument(a); }

// The null view given to the conversion stands for the window's base coordinates, and those serve
// as the backing coordinates in this and the five adapters that follow.
plat::Value viewPointToBase(plat::Object& self, std::span<const plat::Value> a)
{
    auto* v = as<plat::View>(self);
    return v ? plat::Value(v->convertPointToView(argument(a).asPoint(), nullptr)) : argument(a);
}

plat::Value viewPointFromBase(plat::Object& self, std::span<const plat::Value> a)
{
    auto* v = as<plat::View>(self);
    return v ? plat::Value(v->convertPointFromView(argument(a).asPoint(), nullptr)) : argument(a);
}

plat::Value viewSizeToBase(plat::Object& self, std::span<const plat::Value> a)
{
    auto* v = as<plat::View>(self);
    return v ? plat::Value(v->convertSizeToView(argument(a).asSize(), nullptr)) : argument(a);
}

plat::Value viewSizeFromBase(plat::Object& self, std::span<const plat::Value> a)
{
    auto* v = as<plat::View>(self);
    return v ? plat::Value(v->convertSizeFromView(argument(a).asSize(), nullptr)) : argument(a);
}

plat::Value viewRectToBase(plat::Object& self, std::span<const plat::Value> a)
{
    auto* v = as<plat::View>(self);
    return v ? plat::Value(v->convertRectToView(argument(a).asRect(), nullptr)) : argument(a);
}

plat::Value viewRectFromBase(plat::Object& self, std::span<const plat::Value> a)
{
    auto* v = as<plat::View>(self);
    return v ? plat::Value(v->convertRectFromView(argument(a).asRect(), nullptr)) : argument(a);
}

// Objective-C type encodings: the result, the size of all arguments, then each argument with its
// offset. The receiver is at 0, the selector at 8 and the argument at 16, so a rectangle of four
// doubles ends at 16 + 32 = 48, and a point or size of two at 16 + 16 = 32. A row's string must
// agree with what its function unpacks and returns.
constexpr const char* kRectType = "{CGRect={CGPoint=dd}{CGSize=dd}}48@0:8{CGRect={CGPoint=dd}{CGSize=dd}}16";
constexpr const char* kPointType = "{CGPoint=dd}32@0:8{CGPoint=dd}16";
constexpr const char* kSizeType = "{CGSize=dd}32@0:8{CGSize=dd}16";

// The screen rows convert, while the backing rows hand the rectangle back.
const NSEMethodTableEntry kWindowTable[] = {
    { "convertRectToScreen:", kRectType, windowRectToScreen, NSEFoundationAllOperationsVersion },
    { "convertRectFromScreen:", kRectType, windowRectFromScreen, NSEFoundationAllOperationsVersion },
    { "convertRectToBacking:", kRectType, unchanged, NSEFoundationAllOperationsVersion },
    { "convertRectFromBacking:", kRectType, unchanged, NSEFoundationAllOperationsVersion },
};

const NSEMethodTableEntry kViewTable[] = {
    { "convertPointToBacking:", kPointType, viewPointToBase, NSEFoundationAllOperationsVersion },
    { "convertPointFromBacking:", kPointType, viewPointFromBase, NSEFoundationAllOperationsVersion },
    { "convertSizeToBacking:", kSizeType, viewSizeToBase, NSEFoundationAllOperationsVersion },
    { "convertSizeFromBacking:", kSizeType, viewSizeFromBase, NSEFoundationAllOperationsVersion },
    { "convertRectToBacking:", kRectType, viewRectToBase, NSEFoundationAllOperationsVersion },
    { "convertRectFromBacking:", kRectType, viewRectFromBase, NSEFoundationAllOperationsVersion },
};

const NSEMethodTableEntry kScreenTable[] = {
    { "convertRectToBacking:", kRectType, unchanged, NSEFoundationAllOperationsVersion },
    { "convertRectFromBacking:", kRectType, unchanged, NSEFoundationAllOperationsVersion },
};

// classObject() answers a const class, but the load operations need one they can add to.
plat::Class& mutableClass(const plat::Class& cls) { return const_cast<plat::Class&>(cls); }

// The load operations, once when the library is loaded, in the order of the groups.
[[maybe_unused]] const bool gLoaded = [] {
    // The tables are defined above in the same source, so they are ready when this initialiser
    // runs. No version is passed, so the header's default applies.
    NSEWindowLoad(mutableClass(plat::Window::classObject()));
    NSEViewLoad(mutableClass(plat::View::classObject()));
    NSEScreenLoad(mutableClass(plat::Screen::classObject()));
    return true;
}();

} // namespace

// The spans point at static arrays, so they stay valid and the caller has nothing to free.
std::span<const NSEMethodTableEntry> NSEWindowLoadingTable() { return kWindowTable; }
std::span<const NSEMethodTableEntry> NSEViewLoadingTable() { return kViewTable; }
std::span<const NSEMethodTableEntry> NSEScreenLoadingTable() { return kScreenTable; }

size_t NSEWindowLoad(plat::Class& cls, double version) { return NSEAddMethodsFromTable(cls, kWindowTable, version); }
size_t NSEViewLoad(plat::Class& cls, double version) { return NSEAddMethodsFromTable(cls, kViewTable, version); }
size_t NSEScreenLoad(plat::Class& cls, double version) { return NSEAddMethodsFromTable(cls, kScreenTable, version); }
