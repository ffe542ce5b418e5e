// Shared pieces of the cel movie tests: solid-colour frames registered as media, a cel movie
// made from them, a starter that records what a playable tells it, and a web export driver.
#pragma once

#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/celmovie/KXCelMovieNodeUnit.h"
#include "deckcore/celmovie/KXCelMovieObject.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXExtendedPlayableObjectAttributes.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "platform/graphics/PlatformImage.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace celtest {

// A picture of one colour (0xRRGGBB), opaque.
inline plat::Ref<plat::PlatformImage> solidFrame(uint32_t rgb, int width = 20, int height = 20)
{
    auto context = plat::BitmapContext::create(
        nullptr, size_t(width), size_t(height), 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    context->setRGBFillColor(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1.0);
    context->fillRect(plat::Rect(0, 0, width, height));
    plat::Ref<plat::Image> image = context->createImage();
    plat::Ref<plat::PlatformImage> picture = plat::PlatformImage::create(plat::Size(width, height));
    picture->addRepresentation(plat::GraphicsImageRep::create(image.get()));
    return picture;
}

// The premultiplied pixels of a picture drawn at its size (empty without a picture).
inline std::vector<uint32_t> pixelsOf(plat::PlatformImage* image)
{
    if (!image) return {};
    const auto width = size_t(image->size().width), height = size_t(image->size().height);
    auto context = plat::BitmapContext::create(
        nullptr, width, height, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    if (!context) return {};
    context->setBlendMode(plat::BlendMode::Copy);
    image->drawInRect(*context, plat::Rect(0, 0, double(width), double(height)));
    plat::Ref<plat::Image> drawn = context->createImage();
    return drawn ? drawn->copyPremultipliedPixels() : std::vector<uint32_t> {};
}

// The repeating ticks scheduled (one-shots, such as the frame caches' release, left out).
inline std::vector<double> repeatingIntervals()
{
    std::vector<double> intervals;
    if (auto* manual = KXPlaybackClock::ManualTicks::current())
        for (const auto& scheduled : manual->scheduled())
            if (scheduled.repeats) intervals.push_back(scheduled.interval);
    return intervals;
}

// `count` frames of different colours, registered as media items (kept here: the registry does
// not keep them).
struct Frames {
    explicit Frames(size_t count, int side = 20)
    {
        for (size_t i = 0; i < count; ++i) {
            const uint32_t rgb = uint32_t(0x101010 * (i + 1)) ^ uint32_t(0xA00000 >> (i % 8));
            pictures.push_back(solidFrame(rgb, side, side));
            media.push_back(KXNewMedia::mediaWithImage(pictures.back().get()));
            uids.emplace_back(media.back()->mediaUID());
        }
    }
    std::vector<plat::Ref<plat::PlatformImage>> pictures;
    std::vector<plat::Ref<KXNewMedia>> media;
    std::vector<plat::Ref<KXUID>> uids;
};

// Records the callbacks of the playables it started.
class RecordingStarter : public plat::Object, public KXPlayableObjectStarter {
    QUOR_OBJECT(RecordingStarter, plat::Object)
public:
    void quorPlayableObjectDidPlayOnce(plat::Object*, uint32_t count) override { passes.push_back(count); }
    void quorPlayableObjectDidStop(plat::Object*) override { ++stops; }
    std::vector<uint32_t> passes;
    int stops = 0;
};
// (Its class record is defined in CelMoviePlaybackTest.cpp.)

// The web export's driver: remembers names and keeps the media written.
class ExportDriver : public plat::Object, public KXHTML5ExportContext {
    QUOR_OBJECT(ExportDriver, plat::Object)
public:
    const std::string& documentType() const override
    {
        static const std::string type = "web";
        return type;
    }
    KXDocument* document() const override { return nullptr; }
    std::string nameForLinkedStackURL(const std::string&) override { return {}; }
    bool shouldAddLinkedStacks() const override { return false; }
    void addLinkedStackURL(const std::string&) override { }
    void setShouldTerminateExport(bool) override { }
    const std::string* mediaNameForUID(const KXUID* uid) const override
    {
        auto found = names.find(uid->stringValue());
        return found == names.end() ? nullptr : &found->second;
    }
    void addUIDWithMediaName(const KXUID* uid, const std::string& name) override { names[uid->stringValue()] = name; }
    void addMedia(KXNewMedia* media) override { written.emplace_back(media); }
    std::map<std::string, std::string> names;
    std::vector<plat::Ref<KXNewMedia>> written;
};
// (Its class record is defined in CelMovieExchangeTest.cpp.)

} // namespace celtest
