#include "deckcore/celmovie/KXGIFMovieNodeUnit.h"

#include "deckcore/media/KXNewMedia.h"
#include "deckcore/util/objects/KXUID.h"

QUOR_DEFINE_CLASS(KXGIFMovieNodeUnit, "KXGIFMovieNodeUnit")

KXGIFMovieNodeUnit::KXGIFMovieNodeUnit() = default;
KXGIFMovieNodeUnit::~KXGIFMovieNodeUnit() = default;

void KXGIFMovieNodeUnit::setFramesMedia(const std::vector<plat::Ref<KXUID>>&) { }

void KXGIFMovieNodeUnit::setFramesMediaPrecachedFrames(
    const std::vector<plat::Ref<KXUID>>&, const std::vector<plat::Ref<plat::PlatformImage>>&)
{
}

const std::vector<plat::Ref<KXUID>>& KXGIFMovieNodeUnit::framesMedia() { return framesMediaUIDs_; }
void KXGIFMovieNodeUnit::setGeneratedFramesMedia(const std::vector<plat::Ref<KXUID>>&) { }
KXUID* KXGIFMovieNodeUnit::animatedGIFMediaUID() const { return nullptr; }
void KXGIFMovieNodeUnit::setAnimatedGIFMediaUID(KXUID*) { }
std::vector<plat::Ref<KXUID>> KXGIFMovieNodeUnit::objectMediaUIDs() const { return {}; }
plat::Ref<plat::PlatformImage> KXGIFMovieNodeUnit::frameImageForMediaUID(KXUID*) { return {}; }
bool KXGIFMovieNodeUnit::isQuorEqual(const KXNodeUnit* other) const { return KXCelMovieNodeUnit::isQuorEqual(other); }

std::vector<std::string> KXGIFMovieNodeUnit::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    return KXCelMovieNodeUnit::keysForExtraStoringWithCodingContext(context);
}

plat::Ref<plat::Object> KXGIFMovieNodeUnit::copyObject() const { return plat::make<KXGIFMovieNodeUnit>(); }
