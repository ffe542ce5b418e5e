/*
 * Prints the broken contract to standard error, flushed because abort need not flush, then ends
 * the process.
 */
#include "platform/runtime/Assert.h"

#include <cstdio>
#include <cstdlib>

namespace plat {

void assertionFailed(const char* file, int line, const char* condition, const char* message)
{
    std::fprintf(stderr, "%s:%d: contract broken: %s: %s\n", file, line, condition, message);
    std::fflush(stderr);
    std::abort();
}

} // namespace plat
