#include "deckcore/effects/KXQTEffect.h"

#include "deckcore/util/system/DeckcoreID.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/media/effects/EffectEngine.h"
#include "platform/media/effects/EffectTypes.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Class.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

QUOR_DEFINE_CLASS(KXQTEffect, "KXQTEffect")
QUOR_DEFINE_CLASS(KXQTEffectRegistrar, "KXQTEffectRegistrar")

namespace {

// QuickTime asks effect descriptions for at least this many pixels a side.
constexpr int kLeastDescriptionSide = 32;

uint32_t bigEndianWord(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

std::array<uint8_t, 4> bigEndianBytes(uint32_t value)
{
    return { uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value) };
}

// The world's pixels as native words over width × height, the source's last column and row
// repeated where it does not reach: a kernel at the picture's edge then sees the edge, as it does
// on a picture of its own size, and not the transparent rest of a larger description.
std::vector<uint32_t> paddedSource(const KXQuickTimeGraphicsWorld& world, int width, int height)
{
    const int w = world.width(), h = world.height();
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = world.pixels + size_t(std::min(y, h - 1)) * world.rowBytes;
        uint32_t* out = pixels.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) out[x] = bigEndianWord(row + 4 * size_t(std::min(x, w - 1)));
    }
    return pixels;
}

plat::Ref<plat::Image> nativeImage(std::vector<uint8_t> bytes, int width, int height)
{
    return plat::Image::create(size_t(width), size_t(height), 8, 32, size_t(width) * 4, plat::ColorSpace::deviceRGB(),
        plat::BitmapInfo::Native, plat::DataProvider::createWithData(plat::Data(std::move(bytes))));
}

// The input picture's size: a platform image's in points, a Quartz image's in pixels; zero for
// anything else.
plat::Size inputSize(plat::Object* input)
{
    if (auto* image = plat::objectCast<plat::Image>(input)) return { double(image->width()), double(image->height()) };
    if (auto* image = plat::objectCast<plat::PlatformImage>(input)) return image->size();
    return {};
}

void drawInput(plat::Object* input, plat::GraphicsContext& context, plat::Size size)
{
    const plat::Rect rect { 0, 0, size.width, size.height };
    if (auto* image = plat::objectCast<plat::Image>(input))
        context.drawImage(rect, *image);
    else if (auto* image = plat::objectCast<plat::PlatformImage>(input))
        image->drawInRect(context, rect);
}

} // namespace

KXQTEffect::~KXQTEffect() = default;

const plat::Dictionary* KXQTEffect::effectsDescription()
{
    // Read once it is found; a missing or unreadable list is looked for again on the next call.
    static std::optional<plat::Dictionary> description;
    if (!description) {
        plat::Value list = DeckcoreID::extraDictionaryNamed("QTEffects");
        if (!list.isDictionary()) return nullptr;
        description = list.asDictionary();
    }
    return &*description;
}

plat::Ref<KXQTEffect> KXQTEffect::initWithName(const std::string& name)
{
    const plat::Dictionary* description = effectsDescription();
    const plat::Value* entry = description ? description->find(name) : nullptr;
    if (!entry || !entry->isDictionary()) return nullptr;
    return initWithEntry(entry->asDictionary());
}

plat::Ref<KXQTEffect> KXQTEffect::initWithEntry(const plat::Dictionary& entry)
{
    const plat::Value* type = entry.find(KXAttributeEffectAtomType);
    if (!type || !type->isNumber() || type->isBool()) return nullptr;
    const double number = type->asDouble();
    if (!(number >= 0 && number <= double(UINT32_MAX)) || number != std::floor(number)) return nullptr;
    const uint32_t effectType = uint32_t(number);
    // The engine stands where QuickTime made an image description for the type: a type it does
    // not draw makes no effect.
    if (!plat::effect::isKnownType(effectType)) return nullptr;

    plat::Ref<plat::AtomContainer> container = plat::AtomContainer::create();
    const auto what = bigEndianBytes(effectType);
    static constexpr uint8_t kSourceName[4] = { 's', 'r', 'c', 'A' };
    if (!container->insertChild(plat::AtomContainer::kContainer, plat::effect::kWhatAtom, 1, what)) return nullptr;
    if (!container->insertChild(plat::AtomContainer::kContainer, plat::effect::kSourceAtom, 1, kSourceName))
        return nullptr;

    auto effect = plat::make<KXQTEffect>();
    effect->effectDesc_ = std::move(container);
    effect->imageDescription_.effectType = effectType;
    effect->effectDescription_ = entry;
    return effect;
}

std::string KXQTEffect::name() const
{
    const plat::Value* name = effectDescription_.find(KXAttributeEffectName);
    if (name && name->isString()) return name->asString();
    // Made without an entry (test doubles): the name it was given.
    return effectDescription_.empty() ? KXEffect::name() : std::string();
}

std::vector<std::string> KXQTEffect::inputKeys() const
{
    std::vector<std::string> keys;
    const plat::Value* inputs = effectDescription_.find(KXInputsAttribute);
    if (!inputs || !inputs->isArray()) return keys;
    for (const plat::Value& key : inputs->asArray())
        if (key.isString()) keys.push_back(key.asString());
    return keys;
}

void KXQTEffect::setDefaults()
{
    for (const std::string& key : inputKeys()) setValueForKey(plat::Value(), key);
}

bool KXQTEffect::getParamAtom(uint32_t type, int32_t atomID, size_t size, void* value) const
{
    if (!effectDesc_) return false;
    plat::AtomContainer::Atom atom = effectDesc_->findChild(plat::AtomContainer::kContainer, type, uint32_t(atomID));
    if (!atom) return false;
    std::span<const uint8_t> data = effectDesc_->childData(atom);
    std::memcpy(value, data.data(), std::min(size, data.size()));
    return true;
}

bool KXQTEffect::addParamAtom(uint32_t type, int32_t atomID, size_t size, const void* value)
{
    if (!effectDesc_) return false;
    const uint32_t id = uint32_t(atomID);
    if (effectDesc_->findChild(plat::AtomContainer::kContainer, type, id)
        && !effectDesc_->removeChild(plat::AtomContainer::kContainer, type, id))
        return false;
    auto bytes = std::span<const uint8_t>(static_cast<const uint8_t*>(value), size);
    return effectDesc_->insertChild(plat::AtomContainer::kContainer, type, id, bytes) != 0;
}

bool KXQTEffect::renderWorld(const KXQuickTimeGraphicsWorld& world, uint8_t* destination)
{
    const int w = world.width(), h = world.height();
    imageDescription_.width = std::max(w, kLeastDescriptionSide);
    imageDescription_.height = std::max(h, kLeastDescriptionSide);
    const int dw = imageDescription_.width, dh = imageDescription_.height;
    plat::Error error;
    plat::Ref<plat::EffectEngine> engine = plat::EffectEngine::create(*effectDesc_, dw, dh, &error);
    if (!engine) return false;
    std::vector<uint32_t> source = paddedSource(world, dw, dh);
    std::vector<uint32_t> drawn(source.size(), 0);
    const size_t rowBytes = size_t(dw) * 4;
    // The one source at time 1, as the effect's sequence is set up: one-source types ignore it.
    if (!engine->renderFrame(1.0, { reinterpret_cast<const uint8_t*>(source.data()), rowBytes, dw, dh }, nullptr,
            reinterpret_cast<uint8_t*>(drawn.data()), rowBytes))
        return false;
    for (int y = 0; y < h; ++y)
        std::memcpy(destination + size_t(y) * size_t(w) * 4, drawn.data() + size_t(y) * size_t(dw), size_t(w) * 4);
    return true;
}

plat::Ref<plat::Image> KXQTEffect::effectImageForContextImage(const KXQuickTimeGraphicsWorld* world)
{
    if (!world || !world->pixels) return nullptr;
    const int w = world->width(), h = world->height();
    // Sides are 16-bit in QuickTime: beyond 32,767 they would wrap, so such a world gives nothing.
    if (w < 1 || h < 1 || w > plat::EffectEngine::kMaxSide || h > plat::EffectEngine::kMaxSide) return nullptr;
    if (world->rowBytes < size_t(w) * 4) return nullptr;

    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4, 0);
    if (!effectDesc_) {
        // No description: the pixels as they are.
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = world->pixels + size_t(y) * world->rowBytes;
            for (int x = 0; x < w; ++x) {
                uint32_t word = bigEndianWord(row + 4 * size_t(x));
                std::memcpy(pixels.data() + (size_t(y) * size_t(w) + size_t(x)) * 4, &word, 4);
            }
        }
    } else if (!renderWorld(*world, pixels.data())) {
        // An effect that cannot be drawn leaves the picture transparent.
        std::fill(pixels.begin(), pixels.end(), 0);
    }
    return nativeImage(std::move(pixels), w, h);
}

void KXQTEffect::setInputImage(plat::Object* image) { inputImage_ = image; }

plat::Ref<plat::Object> KXQTEffect::outputImage()
{
    if (!inputImage_) return nullptr;
    const plat::Size size = inputSize(inputImage_.get());
    const double width = std::ceil(size.width), height = std::ceil(size.height);
    // The world's frame holds 16-bit sides.
    if (!(width >= 1 && height >= 1 && width <= plat::EffectEngine::kMaxSide && height <= plat::EffectEngine::kMaxSide))
        return nullptr;
    const int w = int(width), h = int(height);
    const size_t rowBytes = (size_t(w) * 4 + 15) & ~size_t(15);
    std::vector<uint8_t> buffer(rowBytes * size_t(h), 0);
    {
        // QuickTime's 32-bit ARGB: premultiplied alpha first, big-endian.
        plat::Ref<plat::BitmapContext> bitmap = plat::BitmapContext::create(buffer.data(), size_t(w), size_t(h), 8,
            rowBytes, plat::ColorSpace::deviceRGB(), uint32_t(plat::ImageAlphaInfo::PremultipliedFirst));
        if (!bitmap) return nullptr;
        plat::AutoreleasePool pool;
        plat::CurrentGraphicsContextScope scope(bitmap.get());
        bitmap->saveGState();
        drawInput(inputImage_.get(), *bitmap, size);
        bitmap->restoreGState();
    }
    KXQuickTimeGraphicsWorld world;
    world.bottom = int16_t(h);
    world.right = int16_t(w);
    world.pixels = buffer.data();
    world.rowBytes = rowBytes;
    return effectImageForContextImage(&world);
}

// MARK: - Registrar

void KXQTEffectRegistrar::load()
{
    // The registry holds registrars weakly: this one lives as long as the process.
    static plat::Ref<KXQTEffectRegistrar> registrar = [] {
        auto made = plat::make<KXQTEffectRegistrar>();
        KXEffect::registerRegistrar(made.get());
        return made;
    }();
    (void)registrar;
}

void KXQTEffectRegistrar::registerObjects()
{
    static bool registered = false;
    if (registered) return;
    // Without the list nothing registers, and the next query looks for it again.
    const plat::Dictionary* description = KXQTEffect::effectsDescription();
    if (!description) return;
    plat::Ref<KXObjectConstructor> constructor = KXObjectConstructor::withFunction(
        [](const std::string& name) -> plat::Ref<plat::Object> { return KXQTEffect::initWithName(name); });
    const plat::Dictionary attributes { { KXObjectCategoriesKey, plat::Value::array({ KXQTEffectsCategory }) } };
    for (const auto& [name, entry] : *description) KXEffect::registerEffectName(name, constructor.get(), attributes);
    registered = true;
}

namespace {

// The family joins the effect registry when the library loads.
[[maybe_unused]] const bool joined = (KXQTEffectRegistrar::load(), true);

} // namespace
