/*
 * Wraps a numeric callback with fixed input and output counts: `create` checks that the bounds
 * match the counts, and `evaluate` clamps the inputs, runs the callback and clamps the results
 * when a range was given.
 */
#include "platform/graphics/Function.h"

#include <algorithm>

namespace plat {

QUOR_DEFINE_CLASS(Function, "plat::Function")

Ref<Function> Function::create(
    size_t inputs, std::span<const double> domain, size_t outputs, std::span<const double> range, Evaluate evaluate)
{
    if (inputs == 0 || outputs == 0 || domain.size() != 2 * inputs || (!range.empty() && range.size() != 2 * outputs)
        || !evaluate)
        return {};
    auto f = make<Function>();
    f->inputs_ = inputs;
    f->outputs_ = outputs;
    f->domain_.assign(domain.begin(), domain.end());
    f->range_.assign(range.begin(), range.end());
    f->evaluate_ = std::move(evaluate);
    return f;
}

void Function::evaluate(const double* in, double* out) const
{
    // Copied before `out` is zeroed, so the caller's input stays as it was and the two arrays may
    // overlap.
    std::vector<double> clamped(in, in + inputs_);
    // `std::clamp` needs ordered limits, so a reversed pair is sorted: domain (1, 0) turns 2 into
    // 1.
    for (size_t i = 0; i < inputs_; ++i)
        clamped[i] = std::clamp(
            clamped[i], std::min(domain_[2 * i], domain_[2 * i + 1]), std::max(domain_[2 * i], domain_[2 * i + 1]));
    std::fill(out, out + outputs_, 0.0);
    evaluate_(clamped.data(), out);
    if (!range_.empty())
        for (size_t i = 0; i < outputs_; ++i)
            out[i] = std::clamp(
                out[i], std::min(range_[2 * i], range_[2 * i + 1]), std::max(range_[2 * i], range_[2 * i + 1]));
}

} // namespace plat
