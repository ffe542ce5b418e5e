#include "deckcore/celmovie/KXCelMovieObject.h"

#include "deckcore/celmovie/KXCelMovieNodeUnit.h"
#include "deckcore/util/objects/KXUID.h"

QUOR_DEFINE_CLASS(KXCelMovieObject, "KXCelMovieObject", [](plat::Class& c) {
    c.adopt(KXDefaultSizeSubattributes::protocol());
    c.adopt(KXGeometryBehaviorSubattributes::protocol());
})

plat::Ref<KXCelMovieObject> KXCelMovieObject::initWithFramesMediaPrecachedFramesFrameTimeLengthFrameSize(
    const std::vector<plat::Ref<KXUID>>&, const std::vector<plat::Ref<plat::PlatformImage>>&, int64_t, plat::Size)
{
    return {};
}

plat::Ref<KXCelMovieObject> KXCelMovieObject::initWithFramesMediaFrameTimeLengthFrameSize(
    const std::vector<plat::Ref<KXUID>>&, int64_t, plat::Size, bool)
{
    return {};
}

std::vector<plat::Ref<KXUID>> KXCelMovieObject::framesMediaWithImages(
    const std::vector<plat::Ref<plat::PlatformImage>>&)
{
    return {};
}

bool KXCelMovieObject::isCelAnimationCanBeCreatedAtPath(const std::string&, FrameSequence* sequence)
{
    if (sequence) *sequence = FrameSequence();
    return false;
}

plat::Dictionary KXCelMovieObject::defaultUnitClassNames() const
{
    return KXConcreteCardObject::defaultUnitClassNames();
}
KXCelMovieNodeUnit* KXCelMovieObject::celMovieUnit() const { return nullptr; }
plat::Size KXCelMovieObject::defaultSize() const { return {}; }
plat::Object* KXCelMovieObject::queryDefaultHitTester() { return KXConcreteCardObject::queryDefaultHitTester(); }
plat::Object* KXCelMovieObject::queryInteractiveHitTester()
{
    return KXConcreteCardObject::queryInteractiveHitTester();
}
plat::Object* KXCelMovieObject::queryEditorHitTester() { return KXConcreteCardObject::queryEditorHitTester(); }

plat::Object* KXCelMovieObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    return KXConcreteCardObject::queryNewQuorInterface(interface);
}

void KXCelMovieObject::initUserObject() { KXConcreteCardObject::initUserObject(); }
