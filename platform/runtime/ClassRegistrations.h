// How many classes (and storing names, and extensions of registered classes) this thread has
// registered so far. Code loading compares the count before and after a load to learn whether
// the loaded code put anything of its own into the class registry: static initializers run on
// the thread that loads their code.
#pragma once

#include <cstddef>

namespace plat {

size_t classRegistrationsOnThisThread();

} // namespace plat
