// Functions of m inputs and n outputs, as shadings use them (one input in 0…1, the colour
// space's components plus alpha as outputs).
#pragma once

#include "platform/runtime/Class.h"

#include <functional>
#include <span>
#include <vector>

namespace plat {

class Function : public Object {
    QUOR_OBJECT(Function, Object)
public:
    // Fills `out` (outputs values) from `in` (inputs values). Whatever it captures is released
    // with the function.
    using Evaluate = std::function<void(const double* in, double* out)>;

    // `domain` holds 2 × inputs bounds; `range` 2 × outputs bounds, or is empty for no clamp.
    // Null when the spans do not fit.
    static Ref<Function> create(size_t inputs, std::span<const double> domain, size_t outputs,
        std::span<const double> range, Evaluate evaluate);

    size_t inputs() const { return inputs_; }
    size_t outputs() const { return outputs_; }
    // Inputs are clamped to the domain, outputs to the range.
    void evaluate(const double* in, double* out) const;

    Function() = default;

private:
    size_t inputs_ = 0, outputs_ = 0;
    std::vector<double> domain_, range_;
    Evaluate evaluate_;
};

} // namespace plat
