#include "deckcore/canvas/KXButtonObjectShapeHitTester.h"

QUOR_DEFINE_CLASS(KXButtonObjectShapeHitTester, "KXButtonObjectShapeHitTester")

// The path test comes with the shape buttons' hit testing; until then nothing is hit.
KXButtonObjectBorderAttributes* KXButtonObjectShapeHitTester::borderAttributes() { return nullptr; }
bool KXButtonObjectShapeHitTester::hitTestUserPoint(plat::Point) { return false; }
