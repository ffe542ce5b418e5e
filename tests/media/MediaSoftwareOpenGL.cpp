// Movies draw through OpenGL, and these tests unwind every allocation the slow way (see
// MediaLeakSuppressions.cpp). llvmpipe registers the unwind tables of the code it compiles, and
// the unwinder, asked about them for the first time, allocates while it holds its own lock: the
// allocator's unwinding then waits on that lock for good. Mesa's softpipe renderer compiles
// nothing, so it is the renderer of this executable (unless the environment names another).
#include <cstdlib>

namespace {

const bool kSoftwareRendererChosen = [] { return ::setenv("GALLIUM_DRIVER", "softpipe", 0) == 0; }();

} // namespace
