/*
 * Defines the protocols of live-video entries and keeps the one function pointer through which
 * entries are made. KXMakeLiveVideoPlaybackItem only forwards to that pointer, so
 * KXSetLiveVideoPlaybackItemMaker has to have run first.
 */
#include "deckcore/movie/KXLiveVideoPlaybackAttributes.h"

QUOR_DEFINE_PROTOCOL(KXLiveObjectUIDAttribute, "KXLiveObjectUIDAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXPlayMovieActionLiveVideoDeviceIndexAttribute, "KXPlayMovieActionLiveVideoDeviceIndexAttribute",
    &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXLiveObjectAttribute, "KXLiveObjectAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXLiveVideoNameAttribute, "KXLiveVideoNameAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXLiveVideoPlayOverObjectsAttribute, "KXLiveVideoPlayOverObjectsAttribute", &KXUndoableAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXLiveVideoPlaybackAttributes, "KXLiveVideoPlaybackAttributes", &KXAttributes::protocol(),
    &KXPlaybackEnabledAttribute::protocol(), &KXLiveObjectUIDAttribute::protocol(),
    &KXPlayMovieActionLiveVideoDeviceIndexAttribute::protocol(), &KXLiveObjectAttribute::protocol(),
    &KXLiveVideoNameAttribute::protocol(), &KXLiveVideoPlayOverObjectsAttribute::protocol())

namespace {

KXLiveVideoPlaybackItemMaker gMaker = nullptr;

} // namespace

// One maker is kept for the whole program: a later call replaces the earlier one, and null turns
// entry making off again.
void KXSetLiveVideoPlaybackItemMaker(KXLiveVideoPlaybackItemMaker maker) { gMaker = maker; }

plat::Ref<plat::Object> KXMakeLiveVideoPlaybackItem(plat::Object* liveObject, KXPlaybackItemSupport* action)
{
    // The maker is called only with both arguments present, so it need not test them for null
    // itself.
    return gMaker && liveObject && action ? gMaker(liveObject, action) : nullptr;
}
