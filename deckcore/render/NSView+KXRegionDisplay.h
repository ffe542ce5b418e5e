// The platform view's region invalidation (setNeedsQuorDisplayInRegion:): each rectangle of the
// region's rectangle approximation marked as needing display. A Quartz-OpenGL view marks its
// OpenGL surface instead (KXQuartzOpenGLView::setNeedsQuorDisplayInRegion), so callers that hold
// any view call this one.
#pragma once

#include "platform/ui/View.h"

class KXRegion;

void setNeedsQuorDisplayInRegion(plat::View& view, const KXRegion& region);
