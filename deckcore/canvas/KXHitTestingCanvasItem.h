// The item the canvas hit tester (KXCanvasHitTester.h) keeps for one card object: it wraps the
// object's hit tester and converts the view coordinates its layer works in to the card's user
// space the hit tester works in. It draws nothing and has no area.
//
// Its served object is the hit tester, so asked for an interface it does not adopt it answers the
// hit tester's, and through it the card object's: KXNodeAttributes gives the object's node.
#pragma once

#include "deckcore/canvas/KXCanvasItem.h"

class KXUserObjectHitTesting;
class KXUserObjectEditorHitTesting;

class KXHitTestingCanvasItem : public KXQuorImplementationCanvasItem {
    QUOR_OBJECT(KXHitTestingCanvasItem, KXQuorImplementationCanvasItem)
public:
    // Items are made with their hit tester only (there is no default constructor, so the class
    // cannot be made by name or for another object).
    explicit KXHitTestingCanvasItem(plat::Object* hitTester);

    plat::Object* hitTester() { return quorObject(); }
    // The hit tester's rectangle interface, or null.
    KXUserObjectEditorHitTesting* editorHitTester() const { return editorTester_; }
    // The hit tester's answer for a point already in user space (false without a point interface).
    bool hitTestUserPoint(plat::Point point);

    // True without a rendering view; otherwise the hit tester's answer for the point in user
    // space.
    bool hitTestPointInCanvasLayer(plat::Point point, KXCanvasSublayer* layer) override;
    // True without a rendering view; otherwise the editor hit tester's answer for the user-space
    // bounds of `rect` (false when the hit tester has no rectangle interface).
    bool hitTestRectInCanvasLayer(plat::Rect rect, KXCanvasSublayer* layer);

protected:
    ~KXHitTestingCanvasItem() override = default;

private:
    // The served hit tester's interfaces, looked up once: the served object never changes, and
    // the item keeps it alive.
    KXUserObjectHitTesting* tester_ = nullptr;
    KXUserObjectEditorHitTesting* editorTester_ = nullptr;
};
