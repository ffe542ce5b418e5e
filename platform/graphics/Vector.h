// A short run of numbers (one to four) handed to filters as one value: a centre (x, y), a
// rectangle (x, y, width, height) or a row of a colour matrix. Immutable once made; two vectors
// are equal when they hold the same count of equal numbers.
//
//   auto centre = plat::Vector::create(150, 150);
//   filter->setValueForKey(centre, "inputCenter");
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Object.h"

#include <array>
#include <initializer_list>

namespace plat {

class Vector : public Object {
    QUOR_OBJECT(Vector, Object)
public:
    static Ref<Vector> create(double x);
    static Ref<Vector> create(double x, double y);
    static Ref<Vector> create(double x, double y, double z);
    static Ref<Vector> create(double x, double y, double z, double w);
    // Null for no values or more than four.
    static Ref<Vector> createWithValues(const double* values, size_t count);
    static Ref<Vector> createWithPoint(Point point) { return create(point.x, point.y); }
    static Ref<Vector> createWithRect(const Rect& rect)
    {
        return create(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    }

    size_t count() const { return count_; }
    // The value at `index`, 0 past the count.
    double valueAtIndex(size_t index) const { return index < count_ ? values_[index] : 0; }
    double x() const { return values_[0]; }
    double y() const { return values_[1]; }
    double z() const { return values_[2]; }
    double w() const { return values_[3]; }
    Point pointValue() const { return { x(), y() }; }
    Rect rectValue() const { return { x(), y(), z(), w() }; }

    bool isEqual(const Object* other) const override;
    size_t hash() const override;
    // "[x y z w]", as many numbers as the count.
    std::string description() const override;
    friend bool operator==(const Vector& a, const Vector& b) { return a.isEqual(&b); }

    Vector() = default;

protected:
    ~Vector() override = default;

private:
    std::array<double, 4> values_ {};
    size_t count_ = 0;
};

} // namespace plat
