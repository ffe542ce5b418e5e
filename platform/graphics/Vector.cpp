/*
 * Builds, compares, hashes and prints vectors of one to four numbers. The create overloads go
 * through createWithValues, so its limits hold for them too. Equality and hash look only at the
 * first count_ numbers and have to change together, since equal vectors must hash alike.
 */
#include "platform/graphics/Vector.h"

#include <functional>
#include <sstream>

namespace plat {

Ref<Vector> Vector::createWithValues(const double* values, size_t count)
{
    if (!values || count == 0 || count > 4) return nullptr;
    auto vector = make<Vector>();
    for (size_t i = 0; i < count; ++i) vector->values_[i] = values[i];
    vector->count_ = count;
    return vector;
}

Ref<Vector> Vector::create(double x) { return createWithValues(&x, 1); }

Ref<Vector> Vector::create(double x, double y)
{
    double v[] = { x, y };
    return createWithValues(v, 2);
}

Ref<Vector> Vector::create(double x, double y, double z)
{
    double v[] = { x, y, z };
    return createWithValues(v, 3);
}

Ref<Vector> Vector::create(double x, double y, double z, double w)
{
    double v[] = { x, y, z, w };
    return createWithValues(v, 4);
}

// Numbers are compared exactly, without a tolerance. NaN equals nothing, so a vector holding one
// is not equal even to itself.
bool Vector::isEqual(const Object* other) const
{
    auto* vector = objectCast<Vector>(other);
    if (!vector || vector->count_ != count_) return false;
    for (size_t i = 0; i < count_; ++i)
        if (!(values_[i] == vector->values_[i])) return false;
    return true;
}

size_t Vector::hash() const
{
    // Starting from the count gives [0] and [0 0] different seeds, 1 and 2.
    size_t h = count_;
    // 0 and -0 compare equal, so they must hash alike.
    for (size_t i = 0; i < count_; ++i) h = h * 31 + std::hash<double>()(values_[i] == 0 ? 0.0 : values_[i]);
    return h;
}

std::string Vector::description() const
{
    std::ostringstream text;
    text << '[';
    for (size_t i = 0; i < count_; ++i) text << (i ? " " : "") << values_[i];
    text << ']';
    return text.str();
}

QUOR_DEFINE_CLASS(Vector, "Vector")

} // namespace plat
