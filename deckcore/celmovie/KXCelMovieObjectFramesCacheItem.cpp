#include "deckcore/celmovie/KXCelMovieObjectFramesCacheItem.h"

#include "deckcore/celmovie/KXGroupCacheItem.h"
#include "deckcore/util/objects/KXUID.h"

QUOR_DEFINE_CLASS(KXCelMovieObjectFramesCacheItem, "KXCelMovieObjectFramesCacheItem")
QUOR_DEFINE_CLASS(KXCelMovieObjectFramesLazyCacheItem, "KXCelMovieObjectFramesLazyCacheItem")

KXCelMovieObjectFramesCacheItem::KXCelMovieObjectFramesCacheItem(
    plat::PlatformImage* image, KXUID* mediaUID, KXGroupCacheItem* groupOwner)
    : frameImage_(image)
    , frameMediaUID_(mediaUID)
    , groupOwner_(groupOwner)
{
}

plat::PlatformImage* KXCelMovieObjectFramesCacheItem::frameImage(KXCelMovieObjectFramesDataSource*) { return nullptr; }
KXCelMovieObjectFramesCacheItem* KXCelMovieObjectFramesCacheItem::linkToCacheObject(plat::Object*) { return this; }
unsigned KXCelMovieObjectFramesCacheItem::unlinkFromCacheObject(plat::Object*) { return 0; }
void KXCelMovieObjectFramesCacheItem::removeItemFromContainer(std::map<std::string, plat::Ref<plat::Object>>*) { }

KXCelMovieObjectFramesLazyCacheItem::KXCelMovieObjectFramesLazyCacheItem(KXUID* mediaUID, KXGroupCacheItem* groupOwner)
    : KXCelMovieObjectFramesCacheItem(nullptr, mediaUID, groupOwner)
{
}

plat::PlatformImage* KXCelMovieObjectFramesLazyCacheItem::frameImage(KXCelMovieObjectFramesDataSource*)
{
    return nullptr;
}
