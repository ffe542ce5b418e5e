// The geometry adaptor of text objects: a text object that does not size itself, and whose
// height the user did not set, never becomes shorter than its text needs at its new width.
#pragma once

#include "deckcore/node/KXGenericGeometryBehaviorAdaptor.h"

class KXTextObject;

class KXTextObjectGeometryBehaviorAdaptor : public KXGenericGeometryBehaviorAdaptor {
    QUOR_OBJECT(KXTextObjectGeometryBehaviorAdaptor, KXGenericGeometryBehaviorAdaptor)
public:
    // Null unless the object is a text object answering both geometry attribute groups.
    static plat::Ref<KXTextObjectGeometryBehaviorAdaptor> adaptorWithTextObject(KXNode* object);
    static plat::Ref<plat::Object> quorImplementationWithNodeUnit(KXNode* node, plat::Object* unit);

    using KXGenericGeometryBehaviorAdaptor::KXGenericGeometryBehaviorAdaptor;

    plat::Size adaptResizingProportionallyTo(plat::Size size, Context context) const override;
    plat::Size adaptResizingUnproportionallyTo(
        plat::Size size, bool canResizeHorizontally, bool canResizeVertically, Context context) const override;

    // The pre-adapted size, or the room the text needs at the requested width when that is more.
    plat::Size KXTextObjectGeometryBehaviorAdaptor_adaptResizingTo(
        plat::Size requested, plat::Size preadapted, Context context) const;

protected:
    ~KXTextObjectGeometryBehaviorAdaptor() override = default;
};
