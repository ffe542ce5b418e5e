/*
 * Holds a transition effect that comes either from a file path or from the bytes of an effect
 * description. Both factories answer null for empty input. Bytes go through setAtomContainerData,
 * which parses them into a container and drops the path, so the effect has one source at a time.
 * Storing and loading name the same single key, "atomContainerData".
 */
#include "deckcore/transition/KXQTTransitionEffect.h"

#include "deckcore/transition/KXTransitionRenderer.h"
#include "platform/media/effects/AtomContainer.h"
#include "platform/runtime/Class.h"

QUOR_DEFINE_CLASS(KXQTTransitionEffect, "KXQTTransitionEffect", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.setFactory([]() -> plat::Object* { return new KXQTTransitionEffect(); });
})

// Reading the description, the frames and the stored key come with the effect's package: until
// then an effect keeps its path or bytes and draws through no renderer.
KXQTTransitionEffect::~KXQTTransitionEffect() = default;

plat::Ref<KXQTTransitionEffect> KXQTTransitionEffect::initWithEffectFilePath(
    const std::string& path, bool swappedInputs)
{
    if (path.empty()) return nullptr;
    auto effect = plat::make<KXQTTransitionEffect>();
    effect->path_ = path;
    effect->swapsInputs_ = swappedInputs;
    return effect;
}

plat::Ref<KXQTTransitionEffect> KXQTTransitionEffect::initWithAtomContainerData(const plat::Data& data)
{
    if (data.empty()) return nullptr;
    auto effect = plat::make<KXQTTransitionEffect>();
    effect->setAtomContainerData(data);
    return effect;
}

void KXQTTransitionEffect::setAtomContainerData(const plat::Data& data)
{
    // Empty data leaves the present description and path untouched.
    if (data.empty()) return;
    description_ = plat::AtomContainer::createFromBytes(data.span());
    // The bytes now take the place of the file, so the path goes, and a swap of the inputs asked
    // for with it is reset.
    path_.clear();
    external_ = true;
    swapsInputs_ = false;
}

std::optional<plat::Data> KXQTTransitionEffect::atomContainerData()
{
    plat::AtomContainer* description = effectDescription();
    // An effect made from a path has no description; it gives nullopt here, as does a container
    // without bytes, so callers never get empty data.
    if (!description || description->bytes().empty()) return std::nullopt;
    return plat::Data(description->bytes());
}

plat::AtomContainer* KXQTTransitionEffect::effectDescription() { return description_.get(); }

bool KXQTTransitionEffect::isNewFrameAtTime(double time, double previousTime) const
{
    return KXTransitionEffect::isNewFrameAtTime(time, previousTime);
}

plat::Ref<KXQuartzTransitionRenderer> KXQTTransitionEffect::createQuartzRendererForSize(plat::Size) { return nullptr; }

bool KXQTTransitionEffect::isEqual(const plat::Object* other) const { return other == this; }

// The value changes when setAtomContainerData replaces the description, so an effect kept in a
// hashed collection must not be given new data.
size_t KXQTTransitionEffect::hash() const { return description_ ? description_->bytes().size() : 0; }

std::vector<std::string> KXQTTransitionEffect::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return { "atomContainerData" };
}

std::vector<std::string> KXQTTransitionEffect::keysForExtraLoadingWithCodingContext(const EXCodingContext*) const
{
    return { "atomContainerData" };
}
