/*
 * Defines the protocol records for background attributes and the four descriptors that name kinds
 * of graphics. The image descriptors form a chain, so one that names a special kind also conforms
 * to the general ones. Loading the library also makes the colour class adopt its descriptor.
 */
#include "deckcore/model/KXBackgroundAttributes.h"

#include "deckcore/util/graphics/KXColor.h"

QUOR_DEFINE_PROTOCOL(KXBackgroundGraphicsAttribute, "KXBackgroundGraphicsAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXBackgroundBoundsAttribute, "KXBackgroundBoundsAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXBackgroundAttributes, "KXBackgroundAttributes", &KXAttributes::protocol(),
    &KXBackgroundGraphicsAttribute::protocol(), &KXBackgroundBoundsAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXMutableBackgroundAttributes, "KXMutableBackgroundAttributes", &KXBackgroundAttributes::protocol())

const plat::Protocol& KXColorInterface()
{
    // Made on the first call and never deleted, so its address stays valid until the process ends.
    static const plat::Protocol* p = new plat::Protocol("KXColor");
    return *p;
}

const plat::Protocol& KXImageInterface()
{
    static const plat::Protocol* p = new plat::Protocol("KXImage");
    return *p;
}

const plat::Protocol& KXMutableImageInterface()
{
    // Calling the parent's function here makes sure that the parent exists first, whichever
    // descriptor is asked for first.
    static const plat::Protocol* p = new plat::Protocol("KXMutableImage", { &KXImageInterface() });
    return *p;
}

const plat::Protocol& KXDesktopCoverImageInterface()
{
    static const plat::Protocol* p = new plat::Protocol("KXDesktopCoverImage", { &KXMutableImageInterface() });
    return *p;
}

namespace {

// The colour class lies below the model, which names its interface: the model adds the
// adoption when the library loads, as extension groups do.
[[maybe_unused]] const bool colorAdoptsItsInterface = [] {
    // The constant exists so that its initializer runs this extension at load time.
    plat::Class::extend(KXColor::classObject(), [](plat::Class& c) { c.adopt(KXColorInterface()); });
    return true;
}();

} // namespace
