/*
 * Builds cel movie objects from frame media, finds numbered image files that form a sequence, and
 * connects the object to its units, hit testers and visualizations. Creation ends in one method
 * that checks the input, makes the node and passes frames, timing and size to its units; the
 * variant that can decode images first only prepares its arguments. The movie's state lives in the
 * cel movie unit, reached through celMovieUnit(), which can return null. Queries for a
 * visualization are answered here, and other interfaces go to the base class.
 */
#include "deckcore/celmovie/KXCelMovieObject.h"

#include "deckcore/canvas/KXUserObjectHitTesters.h"
#include "deckcore/celmovie/KXCelMovieNodeUnit.h"
#include "deckcore/celmovie/KXCelMovieObjectVisualization.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXEditableImageAttributes.h"
#include "deckcore/model/KXMovieObjectAttributes.h"
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/node/KXTransparentColorNodeUnit.h"
#include "deckcore/node/KXVisualization.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

QUOR_DEFINE_CLASS(KXCelMovieObject, "KXCelMovieObject", [](plat::Class& c) {
    c.adopt(KXDefaultSizeSubattributes::protocol());
    c.adopt(KXGeometryBehaviorSubattributes::protocol());
})

namespace {

// Path text becomes part of a printf-style format, where a lone percent sign would start a
// conversion: "50%/a" has to become "50%%/a".
std::string doublingPercents(const std::string& text)
{
    std::string doubled;
    doubled.reserve(text.size());
    for (char ch : text) {
        doubled += ch;
        if (ch == '%') doubled += '%';
    }
    return doubled;
}

bool isReadableRegularFile(const std::string& path)
{
    struct stat info { };
    // stat follows symbolic links, so a link to a readable file counts, while a directory with a
    // fitting name does not.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

} // namespace

// MARK: - Creation

plat::Ref<KXCelMovieObject> KXCelMovieObject::initWithFramesMediaPrecachedFramesFrameTimeLengthFrameSize(
    const std::vector<plat::Ref<KXUID>>& framesMedia,
    const std::vector<plat::Ref<plat::PlatformImage>>& precachedFrames, int64_t frameTimeLength, plat::Size frameSize)
{
    // A sequence needs at least two frames, and a zero side would leave nothing to show. Callers
    // get a null reference and must test for it.
    if (framesMedia.size() < 2 || frameSize.width == 0 || frameSize.height == 0) return {};
    plat::Ref<KXCelMovieObject> object = KXNode::node<KXCelMovieObject>();
    if (!object) return {};
    if (KXCelMovieNodeUnit* unit = object->celMovieUnit()) {
        unit->setFramesMediaPrecachedFrames(framesMedia, precachedFrames);
        unit->setFrameTimeLength(frameTimeLength);
        // The size is stored twice: here as the one defaultSize() reports, and below as the
        // current size, which can change later without touching the default.
        unit->setDefaultFrameSize(frameSize);
    }
    if (auto* size = plat::objectCast<KXSizeNodeUnit>(object->unitForRole(KXCelMovieObjectSizeRole)))
        size->setSize(frameSize);
    return object;
}

plat::Ref<KXCelMovieObject> KXCelMovieObject::initWithFramesMediaFrameTimeLengthFrameSize(
    const std::vector<plat::Ref<KXUID>>& framesMedia, int64_t frameTimeLength, plat::Size frameSize, bool cacheFrames)
{
    std::vector<plat::Ref<plat::PlatformImage>> images;
    if (cacheFrames) {
        KXNewMediaAccessor* accessor = KXNewMediaAccessor::sharedMediaAccessor();
        for (const plat::Ref<KXUID>& uid : framesMedia) {
            plat::Ref<KXNewMedia> media = uid ? accessor->mediaForUID(uid.get()) : nullptr;
            std::optional<plat::Data> bytes = media ? media->mediaData() : std::nullopt;
            plat::Ref<plat::PlatformImage> image = bytes ? plat::PlatformImage::createWithData(*bytes) : nullptr;
            // One frame that cannot be decoded ends the loop, as the short list is discarded
            // anyway: if the fourth of ten fails, the three decoded images are dropped. A partial
            // list must not reach the unit, whose lookup gives null for frames beyond its images.
            if (!image) break;
            images.push_back(std::move(image));
        }
        // All or none: the frames load on demand otherwise.
        if (images.size() < framesMedia.size()) images.clear();
    }
    return initWithFramesMediaPrecachedFramesFrameTimeLengthFrameSize(framesMedia, images, frameTimeLength, frameSize);
}

std::vector<plat::Ref<KXUID>> KXCelMovieObject::framesMediaWithImages(
    const std::vector<plat::Ref<plat::PlatformImage>>& images)
{
    std::vector<plat::Ref<KXUID>> uids;
    for (const plat::Ref<plat::PlatformImage>& image : images) {
        // The try sits inside the loop so that a failing image costs only itself. The result can
        // be shorter than the input, so its indexes need not match those of the images, and fewer
        // than two UIDs will not make a movie.
        try {
            plat::Ref<KXNewMedia> media = image ? KXNewMedia::mediaWithImage(image.get()) : nullptr;
            if (media && media->mediaUID()) uids.emplace_back(media->mediaUID());
        } catch (const plat::Exception& e) {
            plat::log("Exception was raised while adding media to array. Ignored.");
            plat::log(plat::format("(%@)", { e.reason() }));
        }
    }
    return uids;
}

bool KXCelMovieObject::isCelAnimationCanBeCreatedAtPath(const std::string& path, FrameSequence* sequence)
{
    // The result is cleared first, so every return of false leaves an empty sequence. The pointer
    // may be null when only the answer matters.
    if (sequence) *sequence = FrameSequence();
    const size_t nameStart = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
    size_t runEnd = std::string::npos;
    // Searches backwards for the last run of digits in the file name, extension included but
    // directories excluded. In "shots/frame_0012.png" the run is "0012", giving the prefix
    // "shots/frame_", the suffix ".png" and a width of 4.
    for (size_t i = path.size(); i > nameStart; --i)
        if (std::isdigit((unsigned char)path[i - 1])) {
            runEnd = i;
            break;
        }
    if (runEnd == std::string::npos) return false;
    size_t runStart = runEnd;
    while (runStart > nameStart && std::isdigit((unsigned char)path[runStart - 1])) --runStart;
    const int width = int(runEnd - runStart);
    long long number = 0;
    for (size_t i = runStart; i < runEnd; ++i) {
        number = number * 10 + (path[i] - '0');
        // Checked after each digit, so the sum stays far below the limit of long long however many
        // digits follow, and the number fits the 32-bit firstFrame.
        if (number > INT32_MAX) return false;
    }
    const std::string prefix = path.substr(0, runStart), suffix = path.substr(runEnd);
    auto pathFor = [&](long long n) {
        char digits[32];
        // The width is a minimum that pads with zeros: at width 2, 9 becomes "09" and 100 stays
        // "100", so a sequence can run on past 99.
        std::snprintf(digits, sizeof digits, "%0*lld", width, n);
        return prefix + digits + suffix;
    };
    // Walks down and then up from the given number until a neighbour is missing, so a gap ends the
    // sequence. Starting at 5 with files 3 to 7 present, first becomes 3, last 7 and the count 5.
    // Numbers below 0 are not tried.
    long long first = number;
    while (first - 1 >= 0 && isReadableRegularFile(pathFor(first - 1))) --first;
    long long last = number;
    while (last < INT32_MAX && isReadableRegularFile(pathFor(last + 1))) ++last;
    const long long count = last - first + 1;
    if (count < 2) return false;
    if (sequence) {
        // For the frame_0012 example the format is "shots/frame_%04d.png"; only the frame number
        // is left as a conversion.
        sequence->frameFormat
            = doublingPercents(prefix) + "%0" + std::to_string(width) + "d" + doublingPercents(suffix);
        sequence->firstFrame = int32_t(first);
        sequence->framesCount = uint32_t(count);
    }
    return true;
}

void KXCelMovieObject::initUserObject()
{
    KXConcreteCardObject::initUserObject();
    // A change of the frames is a change of the picture; a change of size one of its rectangle.
    linkAttributeToAttribute(&KXImageAttribute::protocol(), &KXMediaAttribute::protocol());
    linkAttributeToAttribute(&KXImageRectAttribute::protocol(), &KXSizeAttribute::protocol());
}

plat::Dictionary KXCelMovieObject::defaultUnitClassNames() const
{
    // celMovieUnit() casts the unit in the KXCelMovieObjectRole slot to KXCelMovieNodeUnit, so a
    // class put there has to be that one or derive from it; otherwise the cast gives null and the
    // movie code does nothing.
    return plat::Dictionary { { KXGeometryUnitRole, "KXGeometryNodeUnit" },
        { KXGeometryBehaviorUnitRole, "KXGeometryBehaviorNodeUnit" }, { KXSizeUnitRole, "KXSizeNodeUnit" },
        { KXResizingBehaviorUnitRole, "KXResizingBehaviorNodeUnit" },
        { "Transition Unit", "KXShowHideTransitionNodeUnit" }, { KXCelMovieObjectRole, "KXCelMovieNodeUnit" },
        { KXTransparentColorUnitRole, "KXTransparentColorNodeUnit" } };
}

KXCelMovieNodeUnit* KXCelMovieObject::celMovieUnit() const
{
    // unitForRole is not const, hence the const_cast that lets const methods such as defaultSize()
    // reach the unit.
    return plat::objectCast<KXCelMovieNodeUnit>(const_cast<KXCelMovieObject*>(this)->unitForRole(KXCelMovieObjectRole));
}

plat::Size KXCelMovieObject::defaultSize() const
{
    KXCelMovieNodeUnit* unit = celMovieUnit();
    return unit ? unit->defaultFrameSize() : plat::Size();
}

// MARK: - Hit testing and visualizations

plat::Object* KXCelMovieObject::queryDefaultHitTester()
{
    return plat::autoreleased(plat::make<KXVisualHitTester>(this));
}

plat::Object* KXCelMovieObject::queryInteractiveHitTester()
{
    // Names the player's hit-testing visualization, one of the interfaces queryNewQuorInterface
    // answers. The tester is autoreleased, so a caller that keeps it past the current pool must
    // retain it.
    return plat::autoreleased(plat::make<KXVisualHitTester>(this, &KXPlayerHitTestingVisualization::protocol()));
}

plat::Object* KXCelMovieObject::queryEditorHitTester()
{
    return plat::autoreleased(plat::make<KXVisualHitTester>(this, &KXEditorHitTestingVisualization::protocol()));
}

plat::Object* KXCelMovieObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    // One visualization class serves all the listed interfaces and is told which was asked for.
    // Each match makes a new autoreleased object, so an interface missing from this list falls
    // through to the base class.
    for (const plat::Protocol* p :
        { &KXVisualization::protocol(), &KXEditorVisualization::protocol(), &KXPlayerVisualization::protocol(),
            &KXObjectListPaletteVisualization::protocol(), &KXHitTestingVisualization::protocol(),
            &KXEditorHitTestingVisualization::protocol(), &KXPlayerHitTestingVisualization::protocol() })
        if (KXProtocolsEqual(&interface, p))
            return plat::autoreleased(plat::make<KXCelMovieObjectVisualization>(this, &interface));
    return KXConcreteCardObject::queryNewQuorInterface(interface);
}
