// The base of card objects that show a platform view (the system controls: push and square
// buttons, the button object, group box, image well, text field; and the text view): the view is
// made from a template on first request and kept by the node data's view manager, which also
// hands out live duplicates that the player embeds and keeps them in step with the model. The
// object has no fields: every attribute of a kind is read from the live view and written to it
// and every duplicate. A system object is resized, never scaled.
//
// Kinds: nodeDataClass answers the kind's data (KXSystemObjectData and its kinds); the live view
// is made in initUserObject (then didCreateSystemView, where the kind links its attributes to
// KXSystemViewAttribute so that the renderer redraws on them); queryNewQuorInterface answers the
// four visualizations (KXVisualization, KXEditorVisualization, KXPlayerVisualization,
// KXObjectListPaletteVisualization) with a KXSystemObjectVisualization. Setters follow one form
// (KXSystemObject_setUndoably). A kind without a template has no live view: getters answer zero,
// false, null or the empty string, setters change nothing visible, nothing is drawn.
#pragma once

#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXSystemViewDuplicating.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributes.h"
#include "deckcore/node/KXGeometryBehaviorAttributes.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "platform/foundation/UndoManager.h"

#include <functional>
#include <initializer_list>

// The view that draws the object; announced when anything shown in it changes.
class KXSystemViewAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The live view (made on first request; null when none can be made).
    virtual plat::Object* quorSystemView() = 0;
    // A view to draw instead of the live one, or null.
    virtual plat::Object* placeholderSystemView() = 0;
};

// What the renderer requires of a system object.
class KXSystemObjectAttributes : public virtual KXAttributes, public virtual KXSystemViewAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXSystemObject : public KXConcreteCardObject,
                       public virtual KXSystemObjectAttributes,
                       public virtual KXSystemViewDuplicatingInterface,
                       public virtual KXGeometryBehaviorSubattributes {
    QUOR_OBJECT(KXSystemObject, KXConcreteCardObject)
public:
    KXSystemObject() = default;

    plat::Dictionary defaultUnitClassNames() const override;

    // MARK: Views
    // The node data's manager's view (system-object data), else null.
    plat::Object* quorSystemView() override;
    plat::Object* placeholderSystemView() override { return nullptr; }
    // A new duplicate of the live view, kept in step with it until it is handed back (null when
    // none can be made); made by the node data's manager.
    plat::Ref<plat::Object> addDuplicateQuorSystemView() override;
    void removeDuplicateQuorSystemView(plat::Object* duplicate) override;
    // The base's initialisation, then the live view asked for (made from the kind's template);
    // when one came, didCreateSystemView. So the defaults and stored values loaded afterwards go
    // into the view.
    void initUserObject() override;
    // The hook in which kinds link their attributes to KXSystemViewAttribute; sent once, when
    // initUserObject made the live view (never without one).
    virtual void didCreateSystemView() { }

    // MARK: Interfaces
    // The four visualizations (KXVisualization, KXEditorVisualization, KXPlayerVisualization,
    // KXObjectListPaletteVisualization): a new KXSystemObjectVisualization for the interface; every
    // other interface the base's.
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;

    // MARK: Limits
    // The largest size as a size string ("{w, h}"): the floatValues of the shared constraints'
    // "KXSystemObjectWidthMaxValue" and "KXSystemObjectHeightMaxValue", else a square of
    // "KXDefaultMaxValue"; empty when the table has none of them. Registered as the class's
    // operation "quorSizeMaxValue" so that the limit lookup (NSObject+KXValueConstraints.h) asks
    // it; kinds answer their own (and "quorSizeMinValue").
    virtual std::string quorSizeMaxValue();

    // MARK: Geometry behaviour (resized, never scaled)
    bool prefersResizingToScaling() const override { return true; }
    bool canBreakSizeScaleAspectRatio() const override { return false; }
    bool canScaleHorizontally() const override { return false; }
    bool canScaleVertically() const override { return false; }
    bool canFlipHorizontally() const override { return true; }
    bool canFlipVertically() const override { return true; }
    bool canSkew() const override { return false; }
    bool canRotate() const override { return true; }
    bool canMoveHorizontally() const override { return true; }
    bool canMoveVertically() const override { return true; }

protected:
    ~KXSystemObject() override = default;
    // Links each of `attributes` so that its changes also announce KXSystemViewAttribute.
    void linkSystemViewTo(std::initializer_list<const plat::Protocol*> attributes);
};

// `text` with each UTF-16 range of `ranges` replaced by `replacement`, worked from the last
// location down so that a replacement never moves a range still to come; a range starting past
// the end is skipped, one running past it stops there, and one overlapping a range already
// replaced is skipped. (The text field and the group box replace their strings so.)
std::string KXSystemObject_stringReplacingRanges(
    const std::string& text, const std::vector<plat::Range>& ranges, const std::string& replacement);

// The common undoable setter of the system-control kinds, in this order: nothing when `get()`
// equals `value` (no undo entry, no notification); the undo action named by the localized
// `undoName` of the main bundle's strings table "UndoManager" (empty when missing); the same
// setter registered with the old value as the inverse; will-change (kind 1) of `attribute`;
// `write(value)` (through the node data, reaching the live view and every duplicate);
// `followUp()` when given (a new name template, a size adjustment); did-change (kind 2).
// `Value` must be equality-comparable; colours and fonts that compare by identity pass pointers.
template <class Value>
void KXSystemObject_setUndoably(KXSystemObject* object, const Value& value, const std::function<Value()>& get,
    const std::function<void(const Value&)>& write, const std::function<void(const Value&)>& inverse,
    const char* undoName, const plat::Protocol& attribute, const std::function<void()>& followUp = {});

template <class Value>
void KXSystemObject_setUndoably(KXSystemObject* object, const Value& value, const std::function<Value()>& get,
    const std::function<void(const Value&)>& write, const std::function<void(const Value&)>& inverse,
    const char* undoName, const plat::Protocol& attribute, const std::function<void()>& followUp)
{
    Value old = get();
    if (old == value) return;
    plat::Ref<KXSystemObject> keep(object);
    if (plat::UndoManager* undo = object->undoManager()) {
        // Named after registering: an undo manager grouping by event opens its group with the
        // first registration.
        undo->registerUndo(object, [inverse, old] { inverse(old); });
        undo->setActionName(KXLocalizedUndoActionName(undoName));
    }
    object->notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &attribute);
    write(value);
    if (followUp) {
        followUp();
        // A follow-up may register steps of its own (a new name): the step keeps the setter's name.
        if (plat::UndoManager* undo = object->undoManager()) undo->setActionName(KXLocalizedUndoActionName(undoName));
    }
    object->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &attribute);
}
