/*
 * Converts captured pixel buffers into the formats a group of consumers asks for, by drawing each
 * source as an OpenGL texture into an offscreen drawable. processSample takes over the consumers'
 * options, gets a cached list of destination formats for the source's format, and passes on either
 * the source itself or a set holding the source and a link for each conversion. A link becomes a
 * real buffer only when the set is asked for it, under the set's lock. The processor's options,
 * cached lists and drawable are used without a lock here, so calls on one processor must not
 * overlap.
 */
#include "basekit/capture/QTEPixelFormatProcessor.h"

#include "basekit/graphics/CVEPixelFormat.h"
#include "basekit/views/NSEOpenGLContext.h"
#include "basekit/views/NSEOpenGLTexture.h"
#include "basekit/views/NSEPixelBufferLink.h"
#include "basekit/views/NSEPixelBufferOpenGLDrawable.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <epoxy/gl.h>

QUOR_DEFINE_CLASS(QTEMultiformatPixelBufferSet, "QTEMultiformatPixelBufferSet")
QUOR_DEFINE_CLASS(QTEPixelFormatProcessor, "QTEPixelFormatProcessor")

const char* const QTESampleConsumerOptionsPixelFormatTypesKey = "QTESampleConsumerOptionsPixelFormatTypesKey";
// The compatibility keys count only for a consumer whose options yield no pixel format type, and
// only while the source itself lacks that compatibility.
const char* const QTESampleConsumerOptionsOpenGLCompatibilityKey = "QTESampleConsumerOptionsOpenGLCompatibilityKey";
const char* const QTESampleConsumerOptionsCGImageCompatibilityKey = "QTESampleConsumerOptionsCGImageCompatibilityKey";
const char* const QTESampleConsumerOptionsCGBitmapContextCompatibilityKey
    = "QTESampleConsumerOptionsCGBitmapContextCompatibilityKey";

namespace {

// Anything but a number counts as 0, which alphaFlagOf treats as straight alpha, so a buffer whose
// alpha attachment is not numeric is handled as straight.
int32_t alphaInfoOf(const plat::Value& value) { return value.isNumber() ? int32_t(value.asInt()) : 0; }

uint32_t alphaFlagOf(int32_t alphaInfo)
{
    // The sign alone decides: -1 gives the none flag, 0 the straight flag and 1 the premultiplied
    // flag. The flags are combined with OR when one type is needed in several alpha variants.
    return alphaInfo < 0 ? QTEPixelFormatProcessor::AlphaFlagNone
        : alphaInfo == 0 ? QTEPixelFormatProcessor::AlphaFlagStraight
                         : QTEPixelFormatProcessor::AlphaFlagPremultiplied;
}

} // namespace

// MARK: Multiformat sets

plat::Ref<QTEMultiformatPixelBufferSet> QTEMultiformatPixelBufferSet::create(NSEPixelFormat originalPixelFormat)
{
    return plat::make<QTEMultiformatPixelBufferSet>(originalPixelFormat);
}

NSEPixelFormat QTEMultiformatPixelBufferSet::pixelFormatOf(const CVEPixelBuffer* pixelBuffer)
{
    if (!pixelBuffer) return {};
    return { pixelBuffer->pixelFormatType(), alphaInfoOf(pixelBuffer->attachment(kCVEPixelBufferAlphaInfoKey)) };
}

// Members still waiting on a link are counted too.
size_t QTEMultiformatPixelBufferSet::pixelFormatCount() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return members_.size();
}

// Only pixelBuffers() turns this true, once every link has given its buffer. Resolving links one
// at a time through pixelBufferForPixelFormat leaves it as it was, and adding a link resets it.
bool QTEMultiformatPixelBufferSet::isSynchronized() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return isSynchronized_;
}

// True also while the member is still a link, so a following pixelBufferForPixelFormat may still
// return null.
bool QTEMultiformatPixelBufferSet::containsPixelBufferForPixelFormat(NSEPixelFormat pixelFormat) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return std::any_of(members_.begin(), members_.end(), [&](const Member& m) { return m.pixelFormat == pixelFormat; });
}

// Null means either that no member has the pair or that its link gave no buffer this time; in the
// second case the link is kept and a later call tries again. The pointer is borrowed: the member
// holds the reference.
CVEPixelBuffer* QTEMultiformatPixelBufferSet::pixelBufferForPixelFormat(NSEPixelFormat pixelFormat)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (Member& member : members_) {
        if (!(member.pixelFormat == pixelFormat)) continue;
        if (!member.pixelBuffer && member.link) {
            // The link turns into its pixel buffer for good once it gives one.
            if (CVEPixelBuffer* buffer = member.link->pixelBuffer()) {
                member.pixelBuffer = buffer;
                member.link = nullptr;
            }
        }
        return member.pixelBuffer.get();
    }
    return nullptr;
}

// All or nothing: the result is empty until every link has given its buffer. Progress is kept
// between calls, though. With three members of which one link is still pending, the other two are
// stored as buffers, the result is empty, and the next call asks only the pending link.
std::vector<plat::Ref<CVEPixelBuffer>> QTEMultiformatPixelBufferSet::pixelBuffers()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (!isSynchronized_) {
        bool all = true;
        for (Member& member : members_) {
            // Buffers resolved earlier, here or by pixelBufferForPixelFormat, need no second
            // request.
            if (member.pixelBuffer || !member.link) continue;
            if (CVEPixelBuffer* buffer = member.link->pixelBuffer()) {
                member.pixelBuffer = buffer;
                member.link = nullptr;
            } else {
                all = false;
            }
        }
        if (!all) return {};
        // From here on the links are not walked again until addPixelBufferLink resets the flag.
        isSynchronized_ = true;
    }
    std::vector<plat::Ref<CVEPixelBuffer>> buffers;
    for (const Member& member : members_) buffers.push_back(member.pixelBuffer);
    return buffers;
}

// The first buffer of a pair wins: a null buffer or a second one with the same type and alpha
// information is refused with false, and the set stays unchanged.
bool QTEMultiformatPixelBufferSet::addPixelBuffer(CVEPixelBuffer* pixelBuffer)
{
    if (!pixelBuffer) return false;
    NSEPixelFormat pair = pixelFormatOf(pixelBuffer);
    std::lock_guard<std::mutex> guard(lock_);
    if (std::any_of(members_.begin(), members_.end(), [&](const Member& m) { return m.pixelFormat == pair; }))
        return false;
    members_.push_back({ pair, plat::Ref<CVEPixelBuffer>(pixelBuffer), nullptr });
    return true;
}

bool QTEMultiformatPixelBufferSet::addPixelBufferLink(NSEPixelBufferLink* link)
{
    if (!link) return false;
    // The pair is read from the link's own type and alpha attachment, so the member can be found
    // and duplicates refused before any buffer exists.
    NSEPixelFormat pair { link->pixelFormatType(),
        alphaInfoOf(link->attachmentForKey(kCVEPixelBufferAlphaInfoKey, nullptr)) };
    std::lock_guard<std::mutex> guard(lock_);
    if (std::any_of(members_.begin(), members_.end(), [&](const Member& m) { return m.pixelFormat == pair; }))
        return false;
    members_.push_back({ pair, nullptr, plat::Ref<NSEPixelBufferLink>(link) });
    // The new member has no buffer yet, so pixelBuffers() must walk the links again.
    isSynchronized_ = false;
    return true;
}

// A copy is the same object with one more reference, so members added or links resolved through
// one holder show up for all of them.
plat::Ref<plat::Object> QTEMultiformatPixelBufferSet::copyObject() const
{
    return plat::Ref<plat::Object>(const_cast<QTEMultiformatPixelBufferSet*>(this));
}

// Lists the pairs without asking any link for its buffer, so describing a set does not trigger a
// read-back.
std::string QTEMultiformatPixelBufferSet::description() const
{
    std::string formats;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (const Member& m : members_) {
            if (!formats.empty()) formats += ", ";
            formats += CVEPixelFormatTypeCopyDescription(m.pixelFormat.pixelFormatType).value_or("?") + " "
                + std::to_string(m.pixelFormat.alphaInfo);
        }
    }
    return "<QTEMultiformatPixelBufferSet>{" + formats + "}";
}

// Lets a consumer fetch its format without knowing whether the processor passed on a set or the
// bare source. A bare buffer must have the requested type; null tells the caller that the sample
// does not hold the format.
CVEPixelBuffer* QTEPixelBufferForPixelFormat(plat::Object* sample, NSEPixelFormat pixelFormat)
{
    if (auto* set = plat::objectCast<QTEMultiformatPixelBufferSet>(sample))
        return set->pixelBufferForPixelFormat(pixelFormat);
    auto* buffer = plat::objectCast<CVEPixelBuffer>(sample);
    if (!buffer || buffer->pixelFormatType() != pixelFormat.pixelFormatType) return nullptr;
    // The frame itself came because it already served the consumer: its own alpha information
    // counts as the pair's when a request without alpha met a straight source.
    int32_t alpha = QTEMultiformatPixelBufferSet::pixelFormatOf(buffer).alphaInfo;
    // This mirrors the test in destinationPixelFormatsForSourcePixelFormat that leaves such a
    // consumer unconverted. A source with alpha 0 answers a request for -1, but a source with
    // alpha 1 does not. Change both together, or a consumer counted as served would get null here.
    if (alpha == pixelFormat.alphaInfo || (alpha == 0 && pixelFormat.alphaInfo == -1)) return buffer;
    return nullptr;
}

// MARK: The processor's class side

const QTESampleProcessorClass* QTEPixelFormatProcessor::sampleProcessorClass()
{
    // A function-local static gives one instance for the whole run, so the returned pointer stays
    // valid and needs no release.
    static const QTESampleProcessorClassOf<QTEPixelFormatProcessor> cls;
    return &cls;
}

QTEPixelFormatProcessor::~QTEPixelFormatProcessor() = default;

// The source has to become an OpenGL texture before it can be drawn, so its OpenGL compatibility
// alone decides; the format itself is ignored.
bool QTEPixelFormatProcessor::convertsPixelFormat(NSEPixelFormat, bool openGLCompatible) const
{
    return openGLCompatible;
}

bool QTEPixelFormatProcessor::convertsPixelFormatToPixelFormat(
    NSEPixelFormat, bool openGLCompatible, NSEPixelFormat destination) const
{
    // The query reports the OpenGL formats through these variables; only its yes or no matters
    // here.
    int32_t internalFormat = 0;
    uint32_t format = 0, type = 0;
    return openGLCompatible
        && CVEPixelFormatTypeIsOpenGLCompatible(
            destination.pixelFormatType, &internalFormat, &format, &type, nullptr, nullptr);
}

// Convenience form for callers that have not yet looked up the source's OpenGL compatibility. The
// list building below calls the other overload, since it looks that up once for all pairs.
bool QTEPixelFormatProcessor::convertsPixelFormatToPixelFormat(NSEPixelFormat source, NSEPixelFormat destination) const
{
    int32_t internalFormat = 0;
    uint32_t format = 0, type = 0;
    bool openGLCompatible = CVEPixelFormatTypeIsOpenGLCompatible(
        source.pixelFormatType, &internalFormat, &format, &type, nullptr, nullptr);
    return convertsPixelFormatToPixelFormat(source, openGLCompatible, destination);
}

NSEPixelFormat QTEPixelFormatProcessor::compatibilityPixelFormatForPixelFormat(
    NSEPixelFormat, bool openGLCompatible) const
{
    // One premultiplied BGRA conversion serves the consumers that ask only for compatibility. The
    // type 0 returned otherwise means that there is no such format, and the list building then
    // skips those consumers.
    if (openGLCompatible) return { CVEPixelFormatType32BGRA, 1 };
    return { 0, 0 };
}

// MARK: Destination formats

namespace {

// A candidate destination: the consumers it serves with their ranks (1 best).
struct Candidate {
    NSEPixelFormat pixelFormat;
    std::map<size_t, int> consumers; // consumer index → rank
    size_t order = 0; // when it was first requested, within its alpha information
};

// A consumer can reach one candidate by several routes, such as two requests or both the image and
// the bitmap list. It is held once with its lowest rank: rank 3 followed by rank 1 leaves 1, and 1
// followed by 3 also leaves 1.
void joinCandidate(Candidate& candidate, size_t consumer, int rank)
{
    auto [it, inserted] = candidate.consumers.emplace(consumer, rank);
    if (!inserted && rank < it->second) it->second = rank;
}

// The rank of a layout for consumers that want an image or a bitmap context (1 best, 5 worst).
int rankOfBitmapLayout(
    bool inverted, int32_t colorModel, size_t bitsPerComponent, size_t bitsPerPixel, uint32_t bitmapInfo)
{
    if (inverted || colorModel != CVEPixelFormatColorModelRGB || bitsPerComponent != 8 || bitsPerPixel != 32
        || (bitmapInfo & 0x100))
        return 5;
    uint32_t alpha = bitmapInfo & 0x1F;
    if (alpha > 7) return 0;
    switch (alpha) {
    case 2: // premultiplied first
        return (bitmapInfo & 0x7000) == 0x2000 ? 1 : 2;
    case 4: // first
    case 6: // none, skip first
        return 3;
    default: // none, premultiplied last, last, none skip last, alpha only
        return 4;
    }
}

// These ranks do not exclude a format. They are summed in the cover loop and matter only between
// candidates that serve equally many consumers.
int rankOfOpenGLFormat(uint32_t format, uint32_t type)
{
    if (format == 0x80E1 && type == 0x8367) return 1;
    if (format == 0x80E1 && type == 0x8366) return 2;
    if (format == 0x85B9 && type == 0x85BB) return 3;
    if ((format == 0x80E1 && (type == 0x8034 || type == 0x8035)) || (format == 0x85B9 && type == 0x85BA)) return 4;
    return 5;
}

// The elements of a consumer's pixel-format types: numbers stand for a type with any alpha
// information (nullopt alpha), boxed pairs for exactly that pair.
struct Requested {
    uint32_t type = 0;
    std::optional<int32_t> alphaInfo;
};

// The list keeps the order of preference, since positions become ranks later. Elements of other
// kinds are dropped and take up no position. If nothing usable remains, the consumer is treated as
// if it had named no format and falls back to the compatibility options.
std::vector<Requested> requestedFormats(const plat::Dictionary& options)
{
    std::vector<Requested> list;
    const plat::Value* value = options.find(QTESampleConsumerOptionsPixelFormatTypesKey);
    if (!value) return list;
    auto take = [&](const plat::Value& element) {
        if (element.isNumber()) {
            list.push_back({ uint32_t(element.asInt()), std::nullopt });
        } else if (auto* boxed = element.asObject<NSEPixelFormatValue>()) {
            NSEPixelFormat pair = boxed->pixelFormat();
            list.push_back({ pair.pixelFormatType, pair.alphaInfo });
        }
    };
    if (value->isArray()) {
        for (const plat::Value& element : value->asArray()) take(element);
    } else {
        // A single type or pair may be given without wrapping it in an array.
        take(*value);
    }
    return list;
}

// A missing key or a value that is not a number reads as false.
bool boolOption(const plat::Dictionary& options, const char* key)
{
    const plat::Value* value = options.find(key);
    return value && value->isNumber() && value->asBool();
}

} // namespace

// Returns true only when the options really changed. Equal options in a different object keep the
// old ones, so calling this for every sample does not throw away the cached lists.
bool QTEPixelFormatProcessor::setConsumersOptions(QTESampleConsumersOptions* consumersOptions)
{
    if (consumersOptions == consumersOptions_.get()) return false;
    if (!consumersOptions_ && (!consumersOptions || consumersOptions->count() == 0)) return false;
    if (consumersOptions_ && consumersOptions && consumersOptions_->isEqual(consumersOptions)) return false;
    consumersOptions_ = consumersOptions;
    // The cached lists were worked out from the old options. Clearing them also ends the life of
    // every pointer destinationPixelFormatsForSourcePixelFormat handed out before.
    for (auto& table : conversionMaps_) table.clear();
    return true;
}

// Works out which formats to convert a source to so that every consumer that can be served is
// served with few conversions. The result is cached per alpha information and type. Null and an
// empty list both make processSample pass the source on unconverted.
const QTEPixelFormatConversionMap* QTEPixelFormatProcessor::destinationPixelFormatsForSourcePixelFormat(
    NSEPixelFormat source)
{
    // A source whose alpha information is none of the three is not converted.
    if (source.alphaInfo < -1 || source.alphaInfo > 1) return nullptr;
    // Alpha information -1, 0 and 1 select tables 0, 1 and 2.
    auto& table = conversionMaps_[size_t(source.alphaInfo + 1)];
    if (auto found = table.find(source.pixelFormatType); found != table.end()) return &found->second;
    // The entry exists before the work starts, so the early returns below cache their result too,
    // an empty list included.
    QTEPixelFormatConversionMap& map = table[source.pixelFormatType];

    int32_t internalFormat = 0;
    uint32_t glFormat = 0, glType = 0;
    bool openGLCompatible = CVEPixelFormatTypeIsOpenGLCompatible(
        source.pixelFormatType, &internalFormat, &glFormat, &glType, nullptr, nullptr);
    if (!convertsPixelFormat(source, openGLCompatible) || !consumersOptions_) return &map;

    // Candidates by alpha information -1, 0, 1, each in the order first requested.
    std::array<std::vector<Candidate>, 3> candidates;
    // The returned reference lasts only until another candidate joins the same list, as the vector
    // may move its elements; use it at once.
    auto candidateFor = [&](NSEPixelFormat pair) -> Candidate& {
        auto& list = candidates[size_t(pair.alphaInfo + 1)];
        for (Candidate& c : list) {
            if (c.pixelFormat == pair) return c;
        }
        list.push_back({ pair, {}, list.size() });
        return list.back();
    };

    size_t counted = 0;
    std::vector<size_t> openGLList, imageList, bitmapList;
    bool compatibilityChecked = false;
    bool sourceImageCompatible = false, sourceBitmapCompatible = false;
    NSEPixelFormat compatibility { 0, 0 };
    const auto& all = consumersOptions_->options();
    for (size_t consumer = 0; consumer < all.size(); ++consumer) {
        const plat::Dictionary& options = all[consumer];
        std::vector<Requested> requested = requestedFormats(options);
        if (!requested.empty()) {
            // A consumer that can use the source as it is needs no conversion and is left out of
            // the count.
            bool satisfied = std::any_of(requested.begin(), requested.end(), [&](const Requested& r) {
                if (r.type != source.pixelFormatType) return false;
                if (!r.alphaInfo) return true;
                return *r.alphaInfo == source.alphaInfo || (source.alphaInfo == 0 && *r.alphaInfo == -1);
            });
            if (satisfied) continue;
            bool joined = false;
            int rank = 0;
            for (const Requested& r : requested) {
                // The rank is the position in the consumer's list and advances even when the
                // element is then skipped. For a request of a plain type X followed by the pair
                // {Y, 1}, all three alpha variants of X get rank 1 and {Y, 1} gets rank 2.
                ++rank;
                std::vector<NSEPixelFormat> pairs;
                if (r.alphaInfo) {
                    if (*r.alphaInfo < -1 || *r.alphaInfo > 1) continue;
                    pairs.push_back({ r.type, *r.alphaInfo });
                } else {
                    pairs = { { r.type, -1 }, { r.type, 0 }, { r.type, 1 } };
                }
                for (NSEPixelFormat pair : pairs) {
                    if (!convertsPixelFormatToPixelFormat(source, openGLCompatible, pair)) continue;
                    // A pair the consumer asked for twice keeps its better rank.
                    joinCandidate(candidateFor(pair), consumer, rank);
                    joined = true;
                }
            }
            // A consumer none of whose formats can be produced is not counted, because no
            // candidate would ever take it off the remaining number.
            if (joined) ++counted;
            continue;
        }
        // These answers depend on the source alone, so they are looked up once, and only if some
        // consumer named no format.
        if (!compatibilityChecked) {
            compatibilityChecked = true;
            sourceImageCompatible = CVEPixelFormatTypeIsCGImageCompatible(
                source.pixelFormatType, source.alphaInfo, nullptr, nullptr, nullptr, nullptr, nullptr);
            sourceBitmapCompatible = CVEPixelFormatTypeIsCGBitmapContextCompatible(
                source.pixelFormatType, source.alphaInfo, nullptr, nullptr, nullptr, nullptr);
            compatibility = compatibilityPixelFormatForPixelFormat(source, openGLCompatible);
            // The alpha information is used as a list index further down, so a value outside -1 to
            // 1 is turned into "no compatibility format" here.
            if (compatibility.alphaInfo < -1 || compatibility.alphaInfo > 1) compatibility = { 0, 0 };
        }
        if (compatibility.pixelFormatType == 0) continue;
        if (!openGLCompatible && boolOption(options, QTESampleConsumerOptionsOpenGLCompatibilityKey))
            openGLList.push_back(consumer);
        if (!sourceImageCompatible && boolOption(options, QTESampleConsumerOptionsCGImageCompatibilityKey))
            imageList.push_back(consumer);
        if (!sourceBitmapCompatible && boolOption(options, QTESampleConsumerOptionsCGBitmapContextCompatibilityKey))
            bitmapList.push_back(consumer);
    }

    // A consumer that wants both an image and a bitmap context sits in two lists but must count
    // once, or the remaining number would stay above zero after it was served.
    std::vector<size_t> compatibilityConsumers;
    for (const auto* list : { &openGLList, &imageList, &bitmapList }) {
        for (size_t c : *list) {
            if (std::find(compatibilityConsumers.begin(), compatibilityConsumers.end(), c)
                == compatibilityConsumers.end())
                compatibilityConsumers.push_back(c);
        }
    }
    if (!compatibilityConsumers.empty()) {
        // Nobody needs a specific format, so the compatibility format alone serves everyone and
        // the cover can be skipped.
        if (counted == 0) {
            map.push_back({ compatibility.pixelFormatType, alphaFlagOf(compatibility.alphaInfo) });
            return &map;
        }
        // Formats already requested by others may also suit the compatibility consumers. Joining
        // them here lets one conversion serve both groups.
        for (auto& list : candidates) {
            for (Candidate& candidate : list) {
                uint32_t t = candidate.pixelFormat.pixelFormatType;
                int32_t a = candidate.pixelFormat.alphaInfo;
                if (!openGLList.empty()) {
                    int32_t inf = 0;
                    uint32_t f = 0, ty = 0;
                    if (CVEPixelFormatTypeIsOpenGLCompatible(t, &inf, &f, &ty, nullptr, nullptr)) {
                        int rank = rankOfOpenGLFormat(f, ty);
                        for (size_t c : openGLList) joinCandidate(candidate, c, rank);
                    }
                }
                size_t bpc = 0, bpp = 0;
                int32_t model = 0;
                uint32_t info = 0;
                bool inverted = false;
                bool imageChecked = false;
                // The image check runs even when only bitmap consumers wait, because it is the one
                // that reports bits per pixel. When it fails, the bitmap layout below gets rank 5.
                if (!imageList.empty() || !bitmapList.empty()) {
                    imageChecked = CVEPixelFormatTypeIsCGImageCompatible(t, a, &bpc, &bpp, &model, &info, &inverted);
                    if (imageChecked && !imageList.empty()) {
                        int rank = rankOfBitmapLayout(inverted, model, bpc, bpp, info);
                        for (size_t c : imageList) joinCandidate(candidate, c, rank);
                    }
                }
                if (!bitmapList.empty()) {
                    size_t bitmapBpc = 0;
                    int32_t bitmapModel = 0;
                    uint32_t bitmapInfo = 0;
                    bool bitmapInverted = false;
                    if (CVEPixelFormatTypeIsCGBitmapContextCompatible(
                            t, a, &bitmapBpc, &bitmapModel, &bitmapInfo, &bitmapInverted)) {
                        int rank = imageChecked
                            ? rankOfBitmapLayout(bitmapInverted, bitmapModel, bitmapBpc, bpp, bitmapInfo)
                            : 5;
                        for (size_t c : bitmapList) joinCandidate(candidate, c, rank);
                    }
                }
            }
        }
        auto& compatibilityList = candidates[size_t(compatibility.alphaInfo + 1)];
        bool present = std::any_of(compatibilityList.begin(), compatibilityList.end(),
            [&](const Candidate& c) { return c.pixelFormat == compatibility; });
        // Adding the compatibility format with rank 1 gives each of these consumers at least one
        // candidate. If somebody requested the same pair, its candidate keeps the ranks worked out
        // above.
        if (!present) {
            Candidate& candidate = candidateFor(compatibility);
            for (size_t c : compatibilityConsumers) joinCandidate(candidate, c, 1);
        }
        counted += compatibilityConsumers.size();
    }

    // A type wanted both without alpha and with straight alpha is converted once, with alpha.
    auto& noAlpha = candidates[0];
    // A plain request for type X enters X with -1, 0 and 1. After this pass the consumers of X
    // with -1 have moved to X with 0, and only X with 0 and 1 remain.
    for (auto it = noAlpha.begin(); it != noAlpha.end();) {
        auto& straight = candidates[1];
        auto match = std::find_if(straight.begin(), straight.end(),
            [&](const Candidate& c) { return c.pixelFormat.pixelFormatType == it->pixelFormat.pixelFormatType; });
        if (match == straight.end()) {
            ++it;
            continue;
        }
        for (const auto& [c, rank] : it->consumers) joinCandidate(*match, c, rank);
        it = noAlpha.erase(it);
    }

    // The cover: while consumers are left, the candidate serving most (then the better ranked,
    // then the first requested) is chosen, and its consumers need nothing more.
    size_t remaining = counted;
    // Example: A with alpha 0 serves consumers 0 (rank 1) and 1 (rank 2); B with alpha 1 serves 1
    // and 2, both at rank 1. Both serve two, but the rank sums are 3 and 2, so B is taken and the
    // remaining number drops from 3 to 1. A now serves only consumer 0, is taken next, and the
    // loop ends with B before A.
    for (;;) {
        if (remaining == 0) break;
        Candidate* best = nullptr;
        size_t bestList = 0;
        long bestSum = 0;
        for (size_t l = 0; l < candidates.size(); ++l) {
            for (Candidate& c : candidates[l]) {
                long sum = 0;
                for (const auto& entry : c.consumers) sum += entry.second;
                // Both comparisons are strict, so on a full tie the earlier candidate stays: lower
                // alpha information first, then the earlier request.
                if (!best || c.consumers.size() > best->consumers.size()
                    || (c.consumers.size() == best->consumers.size() && sum < bestSum)) {
                    best = &c;
                    bestList = l;
                    bestSum = sum;
                }
            }
        }
        if (!best || best->consumers.empty()) break;
        uint32_t type = best->pixelFormat.pixelFormatType;
        uint32_t flag = alphaFlagOf(best->pixelFormat.alphaInfo);
        // The list has one entry per type; a second alpha variant of the same type only adds its
        // flag.
        auto entry = std::find_if(map.begin(), map.end(), [&](const auto& e) { return e.first == type; });
        if (entry == map.end()) {
            map.push_back({ type, flag });
        } else {
            entry->second |= flag;
        }
        // The number is unsigned, so it is held at 0 instead of wrapping around.
        remaining = best->consumers.size() >= remaining ? 0 : remaining - best->consumers.size();
        // Its consumers are served: no other candidate counts them any more.
        std::map<size_t, int> served = std::move(best->consumers);
        auto& list = candidates[bestList];
        // Erasing shifts the later candidates, so best must not be used after this; its consumers
        // were moved out beforehand for that reason.
        list.erase(list.begin() + (best - list.data()));
        for (auto& l : candidates) {
            for (Candidate& c : l) {
                for (const auto& s : served) c.consumers.erase(s.first);
            }
        }
    }
    return &map;
}

// MARK: Processing

void QTEPixelFormatProcessor::processSample(plat::Object* sample, plat::CaptureSample* sampleBuffer,
    plat::CaptureConnection* connection, QTESampleProcessorDestination* destination,
    QTESampleConsumersOptions* consumersOptions)
{
    auto* source = plat::objectCast<CVEPixelBuffer>(sample);
    if (!source)
        plat::Exception::raise(plat::InvalidArgumentException, "Input samples should be of type CVPixelBufferRef.");
    setConsumersOptions(consumersOptions);
    // Every path ends here once, and without a destination the result is simply dropped.
    auto handOn = [&](plat::Object* result) {
        if (destination) destination->sampleProcessorDidOutputSample(this, result, sampleBuffer, connection);
    };
    if (!consumersOptions_ || consumersOptions_->count() == 0) {
        handOn(source);
        return;
    }
    NSEPixelFormat sourceFormat = QTEMultiformatPixelBufferSet::pixelFormatOf(source);
    const QTEPixelFormatConversionMap* map = destinationPixelFormatsForSourcePixelFormat(sourceFormat);
    if (!map || map->empty()) {
        handOn(source);
        return;
    }
    // Both start empty and are shared by all conversions of this sample: the first successful
    // upload fills the texture and the first successful drawing makes the set, and later calls
    // reuse them.
    plat::Ref<NSEOpenGLTexture> texture;
    plat::Ref<QTEMultiformatPixelBufferSet> set;
    bool several = map->size() > 1;
    for (const auto& [type, flags] : *map) {
        // Straight takes precedence over none, so a type is not drawn separately for each of them;
        // premultiplied is a further drawing of its own.
        if (flags & AlphaFlagStraight) {
            convertPixelBuffer(
                source, sourceFormat, several || (flags & AlphaFlagPremultiplied), texture, { type, 0 }, set);
        } else if (flags & AlphaFlagNone) {
            convertPixelBuffer(
                source, sourceFormat, several || (flags & AlphaFlagPremultiplied), texture, { type, -1 }, set);
        }
        if (flags & AlphaFlagPremultiplied)
            convertPixelBuffer(source, sourceFormat, several, texture, { type, 1 }, set);
    }
    // Failed conversions are left out of the set. If none produced a link, there is no set and the
    // consumers receive the source.
    if (set) {
        handOn(set.get());
    } else {
        handOn(source);
    }
}

bool QTEPixelFormatProcessor::convertPixelBuffer(CVEPixelBuffer* source, NSEPixelFormat sourceFormat,
    bool staticPixelFormatType, plat::Ref<NSEOpenGLTexture>& texture, NSEPixelFormat destination,
    plat::Ref<QTEMultiformatPixelBufferSet>& set)
{
    // The drawable is made on first use and kept for later samples.
    if (!converter_) converter_ = NSEPixelBufferOpenGLDrawable::create();
    if (!converter_) return false;
    // Runs on every way out, including the early failures, so this conversion's alpha information
    // does not stay on the reused drawable.
    struct ClearAttachments {
        NSEPixelBufferOpenGLDrawable* drawable;
        ~ClearAttachments()
        {
            drawable->removeAllPixelBufferAttachmentsForMode(CVEAttachmentMode::ShouldNotPropagate);
            drawable->removeAllPixelBufferAttachmentsForMode(CVEAttachmentMode::ShouldPropagate);
        }
    } clear { converter_.get() };

    size_t width = source->width(), height = source->height();
    converter_->setPixelsWideHighStatically(width, height, true);
    converter_->setPixelFormatTypeStatically(destination.pixelFormatType, staticPixelFormatType);
    // addPixelBufferLink later reads this same key from the link to name the member's pair, so it
    // has to be set before drawing starts.
    converter_->setPixelBufferAttachment(
        kCVEPixelBufferAlphaInfoKey, plat::Value(destination.alphaInfo), CVEAttachmentMode::ShouldNotPropagate);
    NSEOpenGLContext* context = converter_->lockOpenGLFocus();
    if (!context) return false;

    const GLenum target = GL_TEXTURE_RECTANGLE;
    glEnable(target);
    // A later conversion of the same sample binds the texture uploaded by the first one instead of
    // uploading the source again.
    if (texture) {
        glBindTexture(target, texture->name());
    } else {
        texture = context->bindTextureForPixelBuffer(source, target, 0, true, 0);
        if (!texture) {
            // The focus is already held at this point, so this early return has to give it up
            // itself.
            glDisable(target);
            converter_->unlockOpenGLFocus();
            return false;
        }
    }
    if (sourceFormat.alphaInfo != -1) {
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        // Over the cleared, transparent target, straight colours come out multiplied by their
        // alpha, while premultiplied ones pass unchanged. A straight pixel of red 200 with alpha
        // 0.5 is stored as red 100 with alpha 0.5. The separate alpha factor GL_ONE keeps alpha
        // from being multiplied by itself.
        glBlendFuncSeparate(sourceFormat.alphaInfo == 1 ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE,
            GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_BLEND);
    } else {
        glDisable(GL_BLEND);
    }
    // Whatever the drawable held before is cleared, so translucent pixels do not mix with the
    // previous frame's.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // With identity matrices the quad from -1 to 1 fills the whole viewport. Pushing and popping
    // restores whatever matrices the context had.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // GL_REPLACE takes the texel as it is, so the current colour does not tint the result.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
    GLfloat w = GLfloat(width), h = GLfloat(height);
    // The source's first row lands at the bottom, which the read-back returns as its first row.
    glBegin(GL_QUADS);
    // Rectangle textures are addressed in texels, not from 0 to 1, so the far corner is (w, h).
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(0, h);
    glVertex2f(-1, 1);
    glTexCoord2f(w, h);
    glVertex2f(1, 1);
    glTexCoord2f(w, 0);
    glVertex2f(1, -1);
    glEnd();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glDisable(GL_BLEND);
    glBindTexture(target, 0);
    glDisable(target);

    // This ends the focus and yields a link instead of a finished buffer; the pixels are fetched
    // when the set is asked for this format.
    plat::Ref<NSEPixelBufferLink> link = converter_->unlockOpenGLFocusAsPixelBufferLink();
    if (!link) return false;
    if (!set) {
        // The source becomes the first member, so consumers it already satisfied find it beside
        // the converted formats.
        auto made = QTEMultiformatPixelBufferSet::create(sourceFormat);
        if (!made->addPixelBuffer(source)) return false;
        set = made;
    }
    // False when the set already holds the pair, the source's own included.
    return set->addPixelBufferLink(link.get());
}
