/*
 * Draws from the innermost live seeded scope, or from `random` without one. Scopes share one
 * installed pointer and must end in reverse order of creation.
 */
#include "paintkit/paint/BTBrushRandom.h"

#include <cstdint>
#include <cstdlib>

struct BTScopedBrushRandom::State {
    // Zeroed because initstate_r requires it; afterwards it points into `buffer`, so a State must
    // stay where it is.
    random_data data {};
    char buffer[128] {};
};

namespace {

BTScopedBrushRandom::State*& installed()
{
    static BTScopedBrushRandom::State* state = nullptr;
    return state;
}

} // namespace

long BTBrushRandom()
{
    if (BTScopedBrushRandom::State* state = installed()) {
        int32_t result = 0;
        random_r(&state->data, &result);
        return result;
    }
    return random();
}

BTScopedBrushRandom::BTScopedBrushRandom(unsigned seed)
    : state_(std::make_unique<State>())
    , previous_(installed())
{
    initstate_r(seed, state_->buffer, sizeof state_->buffer, &state_->data);
    installed() = state_.get();
}

BTScopedBrushRandom::~BTScopedBrushRandom() { installed() = previous_; }
