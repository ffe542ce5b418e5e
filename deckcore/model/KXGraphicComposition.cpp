/*
 * Gives compositions their default answers, equality and hash, and keeps a table from names to
 * maker functions. Code registers a maker under a name; a successful lookup runs that maker, and
 * nothing it makes is kept here. The base reports no new frames and makes no renderers, so a
 * subclass that draws has to override those methods.
 */
#include "deckcore/model/KXGraphicComposition.h"

#include "platform/runtime/Class.h"

#include <functional>
#include <map>

QUOR_DEFINE_CLASS(KXGraphicCompositionRenderer, "KXGraphicCompositionRenderer")
QUOR_DEFINE_CLASS(KXOpenGLGraphicCompositionRenderer, "KXOpenGLGraphicCompositionRenderer")
QUOR_DEFINE_CLASS(KXQuartzGraphicCompositionRenderer, "KXQuartzGraphicCompositionRenderer")
QUOR_DEFINE_CLASS(KXGraphicComposition, "KXGraphicComposition")

namespace {

std::map<std::string, KXGraphicComposition::Maker>& makers()
{
    // Built on first use, so a registration made while static objects are still being initialized
    // finds the table ready.
    static std::map<std::string, KXGraphicComposition::Maker> table;
    return table;
}

} // namespace

bool KXGraphicComposition::isNewFrameAtTimeRelativeToTime(double, double) const { return false; }

plat::Ref<KXQuartzGraphicCompositionRenderer> KXGraphicComposition::createQuartzRendererForSize(plat::Size)
{
    return nullptr;
}

plat::Ref<KXOpenGLGraphicCompositionRenderer> KXGraphicComposition::createOpenGLRendererForContextPixelFormat(
    NSEOpenGLContext*, plat::OpenGLPixelFormat*)
{
    return nullptr;
}

bool KXGraphicComposition::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    if (!other || !other->isKindOf<KXGraphicComposition>()) return false;
    // A subclass of this class knows its own fields: it decides.
    if (&other->isa() != &isa() && other->isKindOf(isa())) return other->isEqual(this);
    // The reversed call above ends here too: its receiver is the subclass object, the classes
    // differ, and the answer is false, so the two calls cannot go back and forth.
    return &other->isa() == &isa();
}

size_t KXGraphicComposition::hash() const { return std::hash<const void*>()(&isa()); }

plat::Ref<KXGraphicComposition> KXGraphicComposition::compositionNamed(const std::string& name)
{
    auto found = makers().find(name);
    return found == makers().end() ? nullptr : found->second();
}

void KXGraphicComposition::registerCompositionNamed(const std::string& name, Maker maker)
{
    if (maker)
        makers()[name] = std::move(maker);
    else
        makers().erase(name);
}

std::vector<std::string> KXGraphicComposition::compositionNames()
{
    std::vector<std::string> names;
    for (const auto& [name, maker] : makers()) names.push_back(name);
    return names;
}
