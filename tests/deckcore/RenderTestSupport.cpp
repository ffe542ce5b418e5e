/*
 * Defines the runtime classes of the three QUOR_OBJECT types in RenderTestSupport.h.
 */
#include "RenderTestSupport.h"

QUOR_DEFINE_CLASS(RenderTestLayer, "RenderTestLayer")
QUOR_DEFINE_CLASS(RenderTestObject, "RenderTestObject")
QUOR_DEFINE_CLASS(RenderTestVisualization, "RenderTestVisualization")
