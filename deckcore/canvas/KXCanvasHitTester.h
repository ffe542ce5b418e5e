// The canvas hit tester of an interactive view: which card object lies under a point of the view,
// which objects a rectangle touches, and which hit tester belongs to a given object.
//
// It is a node-observing items leaf whose represented objects are the children of its root node
// (the card's objects) and whose items are hit-testing items (KXHitTestingCanvasItem.h), one per
// object, each wrapping the hit tester the object hands out for the hit-testing interface. It
// takes part in no canvas tree and draws nothing: it has a context and a root node of its own.
//
// Under KXUserObjectInteractiveHitTesting (the player) hits are also limited to the card's
// rectangle; under an editor interface (one adopting KXUserObjectEditorHitTesting) rectangles can
// be tested too, and only then does the tester answer KXCanvasEditorHitTesting.
//
//   auto tester = plat::make<KXCanvasHitTester>(&KXUserObjectInteractiveHitTesting::protocol());
//   tester->setCanvasLayerContext(view);
//   tester->setRootNode(card);
//   plat::Object* node = tester->hitTestNodeAtPoint(pointInView);
//
// Points and rectangles are in the rendering view's coordinates. Main thread only.
#pragma once

#include "deckcore/canvas/KXObservingNodesCanvasSublayer.h"

#include <vector>

class KXHitTestingCanvasItem;
class KXSizeAttributes;

// What the player asks of a canvas hit tester.
class KXCanvasHitTesting {
public:
    QUOR_PROTOCOL_DECL()

    static KXCanvasHitTesting* of(plat::Object* object) { return dynamic_cast<KXCanvasHitTesting*>(object); }

    // The node of the topmost object hit at `point`, or null.
    virtual plat::Object* hitTestNodeAtPoint(plat::Point point) = 0;
    // The node's hit tester (an object adopting the hit-testing interfaces), or null.
    virtual plat::Object* hitTesterForNode(plat::Object* node) = 0;
    // The same, or null when `point` lies outside the card.
    virtual plat::Object* hitTesterForNodePoint(plat::Object* node, plat::Point point) = 0;
    virtual bool hasHitTesterForNode(plat::Object* node) = 0;

protected:
    virtual ~KXCanvasHitTesting() = default;
};

// What editors ask besides.
class KXCanvasEditorHitTesting : public virtual KXCanvasHitTesting {
public:
    QUOR_PROTOCOL_DECL()

    static KXCanvasEditorHitTesting* of(plat::Object* object)
    {
        return dynamic_cast<KXCanvasEditorHitTesting*>(object);
    }

    // The nodes `rect` touches, in the order of the children (bottom first); empty for none.
    virtual std::vector<plat::Ref<plat::Object>> hitTestNodesInRect(plat::Rect rect) = 0;
};

class KXCanvasHitTester : public KXObservingNodesCanvasSublayer, public virtual KXCanvasEditorHitTesting {
    QUOR_OBJECT(KXCanvasHitTester, KXObservingNodesCanvasSublayer)
public:
    // `interface` chooses the hit testers the objects hand out (null: none chosen yet).
    explicit KXCanvasHitTester(const plat::Protocol* interface);
    KXCanvasHitTester()
        : KXCanvasHitTester(nullptr)
    {
    }

    // True when `interface` adopts KXUserObjectEditorHitTesting.
    static bool isEditorHitTestingEnabledForInterface(const plat::Protocol* interface);

    // MARK: Context and root node
    KXCanvasLayerContext* context() const override { return context_; }
    // Not retained: the view that owns the hit tester is its context.
    void setCanvasLayerContext(KXCanvasLayerContext* context);
    plat::Object* rootNode() const { return rootNode_.get(); }
    plat::Object* representedObject() const override { return rootNode_.get(); }
    void setRootNode(plat::Object* node);

    // MARK: Hit-testing interface
    const plat::Protocol* hitTestingInterface() const { return interface_; }
    // A different interface drops every item, so each object's hit tester is asked for again.
    // The card-rectangle limit is chosen when the root node is set, not here.
    void setHitTestingInterface(const plat::Protocol* interface);

    // Answers KXCanvasEditorHitTesting only under an editor interface.
    plat::Object* queryQuorInterface(const plat::Protocol& protocol) override;

    // MARK: KXCanvasHitTesting
    plat::Object* hitTestNodeAtPoint(plat::Point point) override;
    plat::Object* hitTesterForNode(plat::Object* node) override;
    plat::Object* hitTesterForNodePoint(plat::Object* node, plat::Point point) override;
    bool hasHitTesterForNode(plat::Object* node) override { return hitTesterForNode(node) != nullptr; }
    // MARK: Many questions about one point
    // While a scope is open, what the hit tester works out about the scope's point (whether it
    // lies outside the card, where it lies in a view's user space) is worked out once for all the
    // items a walk asks about it, rather than by each. Open one only around work that changes
    // none of it (a walk of hit tests); scopes nest.
    class PointScope {
    public:
        PointScope(KXCanvasHitTester* tester, plat::Point point);
        ~PointScope();
        PointScope(const PointScope&) = delete;
        PointScope& operator=(const PointScope&) = delete;

    private:
        plat::Ref<KXCanvasHitTester> tester_;
        bool wasOpen_ = false;
        plat::Point oldPoint_;
    };
    // `point` of `view` in the view's user space; as it is when the view has no user space of
    // its own (it is no KXView) or there is no view.
    plat::Point userPointOfViewPoint(plat::View* view, plat::Point point);

    // MARK: KXCanvasEditorHitTesting
    // Under an interface that is not an editor one this is an unrecognised operation: reported,
    // and answered with no nodes.
    std::vector<plat::Ref<plat::Object>> hitTestNodesInRect(plat::Rect rect) override;

    // MARK: Items
    bool supportsHitTesting() const override { return true; }
    void invalidateDisplay() override { }
    void renderRect(plat::Rect) override { }
    // The children of the root node, through its node-container interface looked up when the root
    // is set.
    size_t countOfRepresentedObjects() override;
    plat::Object* objectInRepresentedObjectsAtIndex(size_t index) override;
    // The node's hit tester for the interface wrapped in a new item; null when it has none.
    plat::Ref<plat::Object> queryCanvasItemForNode(plat::Object* node) override;
    KXHitTestingCanvasItem* hitTestingItemForNode(plat::Object* node);
    KXHitTestingCanvasItem* hitTestingItemAtIndex(size_t index);

    // Registered in the class record: a child's hit tester or hidden state changed; its item
    // goes, so the hit tester is asked for again on next use.
    void userObjectHitTesterAttributeDidChange(KXAttributeNotification* notification);
    void hiddenAttributeDidChange(KXAttributeNotification* notification);

protected:
    ~KXCanvasHitTester() override;

private:
    // The card's rectangle in view coordinates; empty (no limit) without a card size or view.
    plat::Rect cardRect() const;
    bool isOutsideCard(plat::Point point) const;
    void dropItemOfNotificationObject(KXAttributeNotification* notification);
    void observeChildren(plat::Object* node);
    void stopObservingChildren(plat::Object* node);

    // What is known about the point of the open scope; the flags say which parts are.
    struct ScopedPoint {
        bool open = false;
        plat::Point point;
        bool outsideKnown = false, outside = false;
        plat::View* view = nullptr;
        bool userKnown = false;
        plat::Point user;
    };
    bool isScopedPoint(plat::Point point) const;

    mutable ScopedPoint scoped_;
    KXCanvasLayerContext* context_ = nullptr;
    const plat::Protocol* interface_ = nullptr; // interfaces live for the whole process
    plat::Ref<plat::Object> rootNode_;
    // The root's node-container interface (and the object answering it, kept alive with it).
    plat::Ref<plat::Object> containerObject_;
    KXNodeContainer* container_ = nullptr;
    // The root's size, kept only under KXUserObjectInteractiveHitTesting (the card limit).
    plat::Ref<plat::Object> cardSizeObject_;
    KXSizeAttributes* cardSize_ = nullptr;
};
