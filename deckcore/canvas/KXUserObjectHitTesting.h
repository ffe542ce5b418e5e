// The hit-testing interfaces of card objects. A hit tester answers, for one card object, whether a
// point or a rectangle of the card's user space (the space the card objects' geometry is stated
// in) touches the object. Card objects hand hit testers out on request, a new one per request;
// every hit tester adopts all of these interfaces (KXUserObjectHitTestingImplementation), so one
// tester answers every hit-testing question of its object.
//
// The player asks for KXUserObjectInteractiveHitTesting, editors for KXUserObjectEditorHitTesting;
// one interface per object kind lets a caller ask for the tester of that kind alone (a kind that
// does not own the interface answers none).
#pragma once

#include "platform/runtime/Geometry.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"

class KXUserObjectHitTesting {
public:
    QUOR_PROTOCOL_DECL()

    static KXUserObjectHitTesting* of(plat::Object* object) { return dynamic_cast<KXUserObjectHitTesting*>(object); }

    // True when `point` (user space) hits the object.
    virtual bool hitTestUserPoint(plat::Point point) = 0;

protected:
    virtual ~KXUserObjectHitTesting() = default;
};

// The point interface of the hit tester last looked at, kept with it: an item asks about the same
// tester at every move, and the cast costs more than most tests. The tester is retained, so an
// answer is never taken for a newer tester at the same address.
class KXUserObjectHitTestingLookup {
public:
    KXUserObjectHitTesting* of(plat::Object* tester)
    {
        if (tester != tester_.get()) {
            tester_ = tester;
            interface_ = KXUserObjectHitTesting::of(tester);
        }
        return interface_;
    }

private:
    plat::Ref<plat::Object> tester_;
    KXUserObjectHitTesting* interface_ = nullptr;
};

class KXUserObjectEditorHitTesting : public virtual KXUserObjectHitTesting {
public:
    QUOR_PROTOCOL_DECL()

    static KXUserObjectEditorHitTesting* of(plat::Object* object)
    {
        return dynamic_cast<KXUserObjectEditorHitTesting*>(object);
    }

    // True when `rect` (user space) touches the object.
    virtual bool hitTestUserRect(plat::Rect rect) = 0;
};

// The interface the player asks for; no operations of its own.
class KXUserObjectInteractiveHitTesting : public virtual KXUserObjectHitTesting {
public:
    QUOR_PROTOCOL_DECL()
};

// One marker interface per object kind.
#define KX_OBJECT_KIND_HIT_TESTING(Name)                                                                               \
    class Name : public virtual KXUserObjectEditorHitTesting {                                                         \
    public:                                                                                                            \
        QUOR_PROTOCOL_DECL()                                                                                           \
    };
KX_OBJECT_KIND_HIT_TESTING(KXVectorGraphicObjectHitTesting)
KX_OBJECT_KIND_HIT_TESTING(KXTextObjectHitTesting)
KX_OBJECT_KIND_HIT_TESTING(KXButtonObjectHitTesting)
KX_OBJECT_KIND_HIT_TESTING(KXEffectObjectHitTesting)
KX_OBJECT_KIND_HIT_TESTING(KXMovieObjectHitTesting)
KX_OBJECT_KIND_HIT_TESTING(KXImageObjectHitTesting)
KX_OBJECT_KIND_HIT_TESTING(KXTextViewObjectHitTesting)
KX_OBJECT_KIND_HIT_TESTING(KXCameraObjectHitTesting)
KX_OBJECT_KIND_HIT_TESTING(KXWebObjectHitTesting)
KX_OBJECT_KIND_HIT_TESTING(KXImageWellObjectHitTesting)
KX_OBJECT_KIND_HIT_TESTING(KXGroupBoxObjectHitTesting)
KX_OBJECT_KIND_HIT_TESTING(KXVectorBrushHitTesting)
#undef KX_OBJECT_KIND_HIT_TESTING

class KXObjectTypeHitTestings : public virtual KXVectorGraphicObjectHitTesting,
                                public virtual KXTextObjectHitTesting,
                                public virtual KXButtonObjectHitTesting,
                                public virtual KXEffectObjectHitTesting,
                                public virtual KXMovieObjectHitTesting,
                                public virtual KXImageObjectHitTesting,
                                public virtual KXTextViewObjectHitTesting,
                                public virtual KXCameraObjectHitTesting,
                                public virtual KXWebObjectHitTesting,
                                public virtual KXImageWellObjectHitTesting,
                                public virtual KXGroupBoxObjectHitTesting,
                                public virtual KXVectorBrushHitTesting {
public:
    QUOR_PROTOCOL_DECL()
};

// What every hit-tester class adopts.
class KXUserObjectHitTestingImplementation : public virtual KXUserObjectInteractiveHitTesting,
                                             public virtual KXObjectTypeHitTestings {
public:
    QUOR_PROTOCOL_DECL()
};
