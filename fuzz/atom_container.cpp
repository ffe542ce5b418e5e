// Effect descriptions as stacks and effect files carry them: any bytes make an atom container
// or are refused without harm; one accepted keeps its bytes as they were, and an engine made
// from it (when its type is one the engine plays) draws a frame from two fixed pictures.
#include "fuzz/FuzzSupport.h"
#include "platform/media/effects/AtomContainer.h"
#include "platform/media/effects/EffectEngine.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> bytes(data, size);
    plat::Error error;
    plat::Ref<plat::AtomContainer> description = plat::AtomContainer::createFromBytes(bytes, &error);
    if (!description) {
        if (error.description().find("offset") == std::string::npos) fuzz::fail("a refusal names no offset", error);
        return 0;
    }
    if (description->bytes().size() != size || std::memcmp(description->bytes().data(), data, size) != 0)
        fuzz::fail("an accepted container does not keep its bytes");

    constexpr int side = 16;
    plat::Ref<plat::EffectEngine> engine = plat::EffectEngine::create(*description, side, side);
    if (!engine) return 0;
    std::vector<uint32_t> first(side * side), second(side * side), frame(side * side);
    for (int i = 0; i < side * side; ++i) {
        first[size_t(i)] = i % 3 ? 0xFF3060C0u : 0x80402010u;
        second[size_t(i)] = i % 5 ? 0xFFE0A020u : 0u;
    }
    plat::EffectEngine::Source a { reinterpret_cast<const uint8_t*>(first.data()), side * 4, side, side };
    plat::EffectEngine::Source b { reinterpret_cast<const uint8_t*>(second.data()), side * 4, side, side };
    if (!engine->renderFrame(0.5, a, &b, reinterpret_cast<uint8_t*>(frame.data()), side * 4))
        fuzz::fail("an engine refuses a frame of good buffers");
    for (uint32_t p : frame) {
        uint32_t alpha = p >> 24;
        if (((p >> 16) & 0xFF) > alpha || ((p >> 8) & 0xFF) > alpha || (p & 0xFF) > alpha)
            fuzz::fail("a frame holds a pixel that is not premultiplied");
    }
    return 0;
}
