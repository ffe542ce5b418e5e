/*
 * Draws nothing itself: it answers when the picture changes, offers no renderers, and compares
 * effects by class for subclasses to refine.
 */
#include "deckcore/model/KXTransitionEffect.h"

#include "deckcore/model/KXTransitionRenderer.h"
#include "platform/runtime/Class.h"

#include <functional>

QUOR_DEFINE_CLASS(KXTransitionEffect, "KXTransitionEffect",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXTransitionEffect(); }); })

bool KXTransitionEffect::isNewFrameAtTime(double time, double previousTime) const
{
    // Going from 0.9 to 1 is a new frame, and so is going from 1 back to 0.5; 0.2 to 0.7 and 1 to
    // 1 are not.
    if (time == 1) return previousTime < 1;
    return previousTime == 1;
}

plat::Ref<KXQuartzTransitionRenderer> KXTransitionEffect::createQuartzRendererForSize(plat::Size) { return nullptr; }

plat::Ref<KXOpenGLTransitionRenderer> KXTransitionEffect::createOpenGLRendererForContext(
    NSEOpenGLContext*, plat::OpenGLPixelFormat*)
{
    return nullptr;
}

bool KXTransitionEffect::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    if (!other || !other->isKindOf<KXTransitionEffect>()) return false;
    // A subclass of this class knows its own fields: it decides.
    if (&other->isa() != &isa() && other->isKindOf(isa())) return other->isEqual(this);
    // Classes must match exactly, so a base effect never equals a subclass effect by this test.
    return &other->isa() == &isa();
}

size_t KXTransitionEffect::hash() const { return std::hash<const void*>()(&isa()); }
