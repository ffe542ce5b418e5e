#include "deckcore/model/KXImageObjectAttributes.h"

#include "deckcore/canvas/KXInteractiveObjectKinds.h"

QUOR_DEFINE_PROTOCOL(KXImageObjectAttributes, "KXImageObjectAttributes", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXImageObjectAttribute, "KXImageObjectAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXEffectedMediaAttribute, "KXEffectedMediaAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXRelativeImageRectAttribute, "KXRelativeImageRectAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXInitialClipPathsAttribute, "KXInitialClipPathsAttribute", &KXAttribute::protocol())

namespace {

// With Option a picture is dragged out of the player.
[[maybe_unused]] const bool pictureItemQuestionInstalled = [] {
    KXSetPictureItemQuestion([](plat::Object* item) { return plat::query<KXImageObjectAttributes>(item) != nullptr; });
    return true;
}();

} // namespace
