/*
 * Holds a transition effect's description, an atom container that comes from a file path or from
 * bytes handed in. Nearly everything goes through effectDescription(), which turns the path into a
 * parsed container on first need; the renderer factory, the byte getter, equality and the hash
 * call it, so even const methods may read the disk. path_, description_ and refusedBytes_ together
 * record how far that has got. A static initializer registers the path form with the effect
 * registry, and one key carries the bytes for storing and loading.
 */
#include "deckcore/effects/KXQTTransitionEffect.h"

#include "deckcore/effects/KXQTTransitionQuartzRenderer.h"
#include "deckcore/model/KXTransitionEffectProvider.h"
#include "deckcore/model/KXTransitionRenderer.h"
#include "platform/media/effects/AtomContainer.h"
#include "platform/media/effects/EffectTypes.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Format.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The transition effect registry reads the bundle's "qfx" files through this.
[[maybe_unused]] const bool effectFileReaderInstalled = [] {
    KXSetTransitionEffectFileReader([](const std::string& path, bool swappedInputs) -> plat::Ref<KXTransitionEffect> {
        return KXQTTransitionEffect::initWithEffectFilePath(path, swappedInputs);
    });
    return true;
}();

} // namespace

QUOR_DEFINE_CLASS(KXQTTransitionEffect, "KXQTTransitionEffect", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.setFactory([]() -> plat::Object* { return new KXQTTransitionEffect(); });
    c.key<KXQTTransitionEffect>(
        "atomContainerData",
        [](const KXQTTransitionEffect& effect) {
            // Asking for the bytes may read and parse the file, which changes the effect, hence
            // the cast.
            std::optional<plat::Data> bytes = const_cast<KXQTTransitionEffect&>(effect).atomContainerData();
            return bytes ? plat::Value(std::move(*bytes)) : plat::Value();
        },
        [](KXQTTransitionEffect& effect, const plat::Value& value) {
            // Only data makes a description; anything else a damaged file holds is skipped.
            if (value.isData()) effect.setAtomContainerData(value.asData());
        });
})

namespace {

// The whole file, when it is a regular file of at most the description budget; nothing else.
std::optional<std::vector<uint8_t>> readEffectFile(const std::string& path)
{
    // Non-blocking, so that a pipe or device in the folder cannot hold the reader up.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::optional<std::vector<uint8_t>> result;
    struct stat info { };
    // The open descriptor is examined, not the path again, so the file checked is the one read;
    // the size is limited before the buffer is allocated.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0
        && uint64_t(info.st_size) <= plat::AtomContainer::kMaxBytes) {
        std::vector<uint8_t> bytes(size_t(info.st_size));
        size_t got = 0;
        // read() may deliver less than asked, so it repeats until the buffer is full, an error
        // occurs or the file ends early.
        while (got < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        // A file that shrank after fstat() gives nothing rather than a truncated description.
        if (got == bytes.size()) result = std::move(bytes);
    }
    ::close(fd);
    return result;
}

// The step a time falls on: 2147483647 steps over 0…1; NaN and times beyond the steps share one.
int32_t frameStep(double time)
{
    // 0.5 gives 1073741823.5 and so step 1073741823; 1 lands on 2147483647, the largest int32_t.
    double step = std::floor(time * 2147483647.0);
    // The test is negated because NaN fails both comparisons; converting NaN or an out-of-range
    // value to an integer is undefined behaviour.
    if (!(step >= double(std::numeric_limits<int32_t>::min()) && step <= double(std::numeric_limits<int32_t>::max())))
        return std::numeric_limits<int32_t>::min();
    return int32_t(step);
}

} // namespace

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
    if (data.empty()) return;
    plat::Error error;
    // The old description goes even when the new bytes are refused.
    description_ = plat::AtomContainer::createFromBytes(data.span(), &error);
    refusedBytes_.reset();
    if (!description_) {
        plat::log(plat::format("*** stored transition effect data refused: %@", { error.description() }));
        refusedBytes_ = data;
    }
    // With description_ null, a path left here would make effectDescription() load the earlier
    // file in place of the refused bytes.
    path_.clear();
    external_ = true;
    swapsInputs_ = false;
}

std::optional<plat::Data> KXQTTransitionEffect::atomContainerData()
{
    plat::AtomContainer* description = effectDescription();
    // Refused bytes come back unchanged; for a file that cannot be read there are none, so the
    // caller gets nothing.
    if (!description || description->bytes().empty()) return refusedBytes_;
    return plat::Data(description->bytes());
}

plat::AtomContainer* KXQTTransitionEffect::effectDescription()
{
    if (description_ || path_.empty()) return description_.get();
    std::optional<std::vector<uint8_t>> bytes = readEffectFile(path_);
    if (!bytes) return nullptr;
    // Built in a local: if parsing or either insertion fails, description_ stays null and path_
    // stays set, so the next call can start over.
    plat::Ref<plat::AtomContainer> description = plat::AtomContainer::createFromBytes(*bytes);
    if (!description) return nullptr;
    // The effect's two sources, by the names the engine looks for.
    static constexpr uint8_t first[] = { 's', 'r', 'c', 'A' };
    static constexpr uint8_t second[] = { 's', 'r', 'c', 'B' };
    if (!description->insertChild(plat::AtomContainer::kContainer, plat::effect::kSourceAtom, 1, first)
        || !description->insertChild(plat::AtomContainer::kContainer, plat::effect::kSourceAtom, 2, second))
        return nullptr;
    description_ = std::move(description);
    path_.clear();
    return description_.get();
}

bool KXQTTransitionEffect::isNewFrameAtTime(double time, double previousTime) const
{
    return frameStep(time) != frameStep(previousTime);
}

plat::Ref<KXQuartzTransitionRenderer> KXQTTransitionEffect::createQuartzRendererForSize(plat::Size size)
{
    plat::AtomContainer* description = effectDescription();
    if (!description) return nullptr;
    return KXQTTransitionQuartzRenderer::initWithSizeEffectDescriptionSwappedInputs(size, description, swapsInputs_);
}

bool KXQTTransitionEffect::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    if (!other || !other->isKindOf<KXQTTransitionEffect>()) return false;
    // An object of a subclass decides for itself, so that a == b and b == a agree; the reverse
    // call does not take this branch again.
    if (&other->isa() != &isa() && other->isKindOf(isa())) return other->isEqual(this);
    auto* effect = const_cast<KXQTTransitionEffect*>(static_cast<const KXQTTransitionEffect*>(other));
    if (swapsInputs_ != effect->swapsInputs_) return false;
    // Both read first: two effects whose files were not read yet are not alike for that.
    plat::AtomContainer* mine = const_cast<KXQTTransitionEffect*>(this)->effectDescription();
    plat::AtomContainer* theirs = effect->effectDescription();
    if (mine && theirs) return mine->bytes() == theirs->bytes();
    // With neither description available, two effects on the same unreadable path are still equal.
    if (!mine && !theirs) return path_ == effect->path_ && refusedBytes_ == effect->refusedBytes_;
    return false;
}

size_t KXQTTransitionEffect::hash() const
{
    plat::AtomContainer* description = const_cast<KXQTTransitionEffect*>(this)->effectDescription();
    // Equal descriptions have equal sizes, so they hash alike; effects that differ only in the
    // swap flag merely collide.
    return description ? description->bytes().size() : 0;
}

std::vector<std::string> KXQTTransitionEffect::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    // Has to match the key registered in the class definition above.
    return { "atomContainerData" };
}

std::vector<std::string> KXQTTransitionEffect::keysForExtraLoadingWithCodingContext(const EXCodingContext*) const
{
    return { "atomContainerData" };
}
