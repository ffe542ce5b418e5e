/*
 * Holds the touches of a brush, its renderer and the media of its cached picture, and supplies the
 * kind of tool the base class works with. The base's `tool()` asks `createNewTool` for a tool when
 * it has none, and `brushTool` gives that same tool under its own type. Questions about interfaces
 * are settled in one lookup from interface to implementing class.
 */
#include "deckcore/objects/KXVectorBrushNodeUnit.h"

#include "deckcore/objects/KXBrushAttributesImplementation.h"
#include "deckcore/objects/KXVectorBrushAttributesImplementation.h"
#include "deckcore/objects/KXVectorBrushRenderer.h"
#include "deckcore/text/KXTextObjectAttributes.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"

QUOR_DEFINE_CLASS(KXVectorBrushNodeUnit, "KXVectorBrushNodeUnit",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXVectorBrushNodeUnit(); }); })

// The bounds, the pattern phase, the cache media and the stored form come with the brush; until
// then a unit holds an empty storage and answers zero bounds.

KXVectorBrushNodeUnit::KXVectorBrushNodeUnit()
    : touchStorage_(plat::make<BTBrushTouchStorage>())
{
}

KXVectorBrushNodeUnit::~KXVectorBrushNodeUnit() = default;

plat::Ref<BTTool> KXVectorBrushNodeUnit::createNewTool() const { return plat::make<BTBrushTool>(); }

// The first call may create the tool, since it goes through `tool()`.
BTBrushTool* KXVectorBrushNodeUnit::brushTool() { return plat::objectCast<BTBrushTool>(tool()); }

void KXVectorBrushNodeUnit::setTouchStorage(BTBrushTouchStorage* storage)
{
    // A null argument leaves the current storage in place, so the empty one from the constructor
    // serves until a real one arrives.
    if (storage) touchStorage_ = storage;
    areBoundsValid_ = false;
}

plat::Data KXVectorBrushNodeUnit::touchStorageData() const { return {}; }

void KXVectorBrushNodeUnit::setTouchStorageData(const plat::Data&) { }

plat::Rect KXVectorBrushNodeUnit::toolBoundingRect() { return boundingRect_; }

KXVectorBrushRenderer* KXVectorBrushNodeUnit::brushRenderer()
{
    // Made on first request and then kept, so a cache image set on the renderer is still there at
    // the next call. The renderer holds the unit by plain pointer, which avoids an ownership
    // cycle.
    if (!renderer_) renderer_ = plat::make<KXVectorBrushRenderer>(this);
    return renderer_.get();
}

KXUID* KXVectorBrushNodeUnit::rendererCacheImageUID()
{
    // Null when the unit holds no cache media.
    return rendererCacheMedia_ ? rendererCacheMedia_->mediaUID() : nullptr;
}

void KXVectorBrushNodeUnit::setRendererCacheImageUID(KXUID*) { }

std::vector<plat::Ref<KXUID>> KXVectorBrushNodeUnit::mediaUIDs() const { return KXVectorDrawingNodeUnit::mediaUIDs(); }

std::vector<std::string> KXVectorBrushNodeUnit::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    return KXVectorDrawingNodeUnit::keysForExtraStoringWithCodingContext(context);
}

plat::Ref<NSEProtocolSet> KXVectorBrushNodeUnit::attributes() const
{
    return plat::make<NSEProtocolSet>(NSEProtocolList { &KXBrushColorAttribute::protocol(),
        &KXBrushThicknessAttribute::protocol(), &KXVectorBrushToolBoundingRectAttribute::protocol() });
}

plat::Ref<NSEProtocolSet> KXVectorBrushNodeUnit::implementedQuorInterfaces() const
{
    // Keep this list in step with the lookup in `quorImplementationClassForQuorInterface`, which
    // has to return a class for each interface named here.
    return plat::make<NSEProtocolSet>(NSEProtocolList { &KXVectorBrushAttributes::protocol(),
        &KXBrushMutableAttributes::protocol(), &KXGenericSolidColorAttributes::protocol() });
}

bool KXVectorBrushNodeUnit::implementsQuorInterface(const plat::Protocol& interface) const
{
    // Derived from the lookup, so the two answers cannot disagree.
    return quorImplementationClassForQuorInterface(interface) != nullptr;
}

const plat::Class* KXVectorBrushNodeUnit::quorImplementationClassForQuorInterface(const plat::Protocol& interface) const
{
    if (KXProtocolsEqual(&interface, &KXVectorBrushAttributes::protocol()))
        return &KXVectorBrushAttributesImplementation::classObject();
    // Both interfaces are served by one class, so the three interfaces of this unit need two
    // implementations.
    if (KXProtocolsEqual(&interface, &KXBrushMutableAttributes::protocol())
        || KXProtocolsEqual(&interface, &KXGenericSolidColorAttributes::protocol()))
        return &KXBrushAttributesImplementation::classObject();
    return nullptr;
}
