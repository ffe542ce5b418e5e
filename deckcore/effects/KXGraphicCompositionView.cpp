#include "deckcore/effects/KXGraphicCompositionView.h"

QUOR_DEFINE_CLASS(KXGraphicCompositionView, "KXGraphicCompositionView",
    [](plat::Class& c) { c.adopt(KXCapturingDataSource::protocol()); })
