// The random numbers behind the brush's deviations. By default they come from the C library's
// `random` generator, unseeded, as the brush has always drawn them; a test installs a seeded
// generator of its own for a scope, so it neither depends on nor disturbs the process's state.
//
//   long r = BTBrushRandom();                  // 0 ... 2^31 − 1
//   { BTScopedBrushRandom seeded(42); ... }    // the same numbers on every run
//
// Main thread only.
#pragma once

#include <cstdlib>
#include <memory>

long BTBrushRandom();

// While it lives, BTBrushRandom answers a `random_r` sequence seeded with `seed`; the source
// before it comes back when it goes (scopes nest).
class BTScopedBrushRandom {
public:
    explicit BTScopedBrushRandom(unsigned seed);
    ~BTScopedBrushRandom();
    BTScopedBrushRandom(const BTScopedBrushRandom&) = delete;
    BTScopedBrushRandom& operator=(const BTScopedBrushRandom&) = delete;

    struct State; // the generator's state (BTBrushRandom.cpp)

private:
    std::unique_ptr<State> state_;
    State* previous_ = nullptr;
};
