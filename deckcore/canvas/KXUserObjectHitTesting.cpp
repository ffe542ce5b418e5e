/*
 * Gives each hit-testing interface its runtime protocol, with a name and the protocols it inherits
 * from. The parents follow the C++ base classes in the header: every object kind descends from the
 * editor protocol, and KXUserObjectHitTestingImplementation joins all kinds with the interactive
 * one.
 */
#include "deckcore/canvas/KXUserObjectHitTesting.h"

// The parent lists are written by hand, so they must be kept in step with the header's base
// classes. A new kind needs its KX_DEFINE_KIND line and an entry in KXObjectTypeHitTestings, here
// and in the header.
QUOR_DEFINE_PROTOCOL(KXUserObjectHitTesting, "KXUserObjectHitTesting")
QUOR_DEFINE_PROTOCOL(KXUserObjectEditorHitTesting, "KXUserObjectEditorHitTesting", &KXUserObjectHitTesting::protocol())
QUOR_DEFINE_PROTOCOL(
    KXUserObjectInteractiveHitTesting, "KXUserObjectInteractiveHitTesting", &KXUserObjectHitTesting::protocol())
#define KX_DEFINE_KIND(Name) QUOR_DEFINE_PROTOCOL(Name, #Name, &KXUserObjectEditorHitTesting::protocol())
KX_DEFINE_KIND(KXVectorGraphicObjectHitTesting)
KX_DEFINE_KIND(KXTextObjectHitTesting)
KX_DEFINE_KIND(KXButtonObjectHitTesting)
KX_DEFINE_KIND(KXEffectObjectHitTesting)
KX_DEFINE_KIND(KXMovieObjectHitTesting)
KX_DEFINE_KIND(KXImageObjectHitTesting)
KX_DEFINE_KIND(KXTextViewObjectHitTesting)
KX_DEFINE_KIND(KXCameraObjectHitTesting)
KX_DEFINE_KIND(KXWebObjectHitTesting)
KX_DEFINE_KIND(KXImageWellObjectHitTesting)
KX_DEFINE_KIND(KXGroupBoxObjectHitTesting)
KX_DEFINE_KIND(KXVectorBrushHitTesting)
#undef KX_DEFINE_KIND
QUOR_DEFINE_PROTOCOL(KXObjectTypeHitTestings, "KXObjectTypeHitTestings", &KXVectorGraphicObjectHitTesting::protocol(),
    &KXTextObjectHitTesting::protocol(), &KXButtonObjectHitTesting::protocol(), &KXEffectObjectHitTesting::protocol(),
    &KXMovieObjectHitTesting::protocol(), &KXImageObjectHitTesting::protocol(), &KXTextViewObjectHitTesting::protocol(),
    &KXCameraObjectHitTesting::protocol(), &KXWebObjectHitTesting::protocol(), &KXImageWellObjectHitTesting::protocol(),
    &KXGroupBoxObjectHitTesting::protocol(), &KXVectorBrushHitTesting::protocol())
QUOR_DEFINE_PROTOCOL(KXUserObjectHitTestingImplementation, "KXUserObjectHitTestingImplementation",
    &KXUserObjectInteractiveHitTesting::protocol(), &KXObjectTypeHitTestings::protocol())
