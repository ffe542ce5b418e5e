#include "platform/ui/Window.h"

namespace plat {

double Window::menuBarHeight() const { return 0; }

} // namespace plat
