#include "deckcore/celmovie/KXCelMovieNodeUnit.h"

#include "basekit/foundation/NSEProtocolSet.h"
#include "deckcore/celmovie/KXCelMovieAttributesImplementation.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/util/objects/KXUID.h"

QUOR_DEFINE_CLASS(KXCelMovieNodeUnit, "KXCelMovieNodeUnit")

KXCelMovieNodeUnit::KXCelMovieNodeUnit() = default;

KXCelMovieNodeUnit::~KXCelMovieNodeUnit()
{
    if (playbackTimer_) playbackTimer_->invalidate();
}

const std::vector<plat::Ref<KXUID>>& KXCelMovieNodeUnit::framesMedia() { return framesMediaUIDs_; }
void KXCelMovieNodeUnit::setFramesMedia(const std::vector<plat::Ref<KXUID>>&) { }

void KXCelMovieNodeUnit::setFramesMediaPrecachedFrames(
    const std::vector<plat::Ref<KXUID>>&, const std::vector<plat::Ref<plat::PlatformImage>>&)
{
}

void KXCelMovieNodeUnit::setFramesPerSecond(double) { }
void KXCelMovieNodeUnit::setFrameTimeLength(int64_t) { }
void KXCelMovieNodeUnit::setPlayTimeRange(KXTimeRange) { }
double KXCelMovieNodeUnit::duration() const { return 0; }
uint32_t KXCelMovieNodeUnit::movieFramesCount() const { return 0; }
plat::Value KXCelMovieNodeUnit::defaultFrameSizeData() const { return {}; }
void KXCelMovieNodeUnit::setDefaultFrameSizeData(const plat::Value&) { }
std::vector<plat::Ref<KXUID>> KXCelMovieNodeUnit::objectMediaUIDs() const { return {}; }
std::vector<plat::Ref<KXUID>> KXCelMovieNodeUnit::mediaUIDs() const { return KXNodeUnit::mediaUIDs(); }
plat::Ref<plat::PlatformImage> KXCelMovieNodeUnit::frameImageForMediaUID(KXUID*) { return {}; }

plat::Ref<NSEProtocolSet> KXCelMovieNodeUnit::attributes() const { return KXNodeUnit::attributes(); }
plat::Ref<NSEProtocolSet> KXCelMovieNodeUnit::implementedQuorInterfaces() const
{
    return KXNodeUnit::implementedQuorInterfaces();
}
bool KXCelMovieNodeUnit::implementsQuorInterface(const plat::Protocol&) const { return false; }
const plat::Class* KXCelMovieNodeUnit::quorImplementationClassForQuorInterface(const plat::Protocol&) const
{
    return nullptr;
}

std::vector<std::string> KXCelMovieNodeUnit::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    return KXNodeUnit::keysForExtraStoringWithCodingContext(context);
}

plat::Ref<plat::Object> KXCelMovieNodeUnit::copyObject() const { return plat::make<KXCelMovieNodeUnit>(); }

void KXCelMovieNodeUnit::KXCelMovieNodeUnit_setFramesPerSecondResetPlayTimeRange(double, bool) { }

void KXCelMovieNodeUnit::KXCelMovieNodeUnit_setFramesMediaCacheFrames(
    const std::vector<plat::Ref<KXUID>>&, const std::vector<plat::Ref<plat::PlatformImage>>&)
{
}
