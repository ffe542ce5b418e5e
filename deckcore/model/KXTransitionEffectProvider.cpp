/*
 * Finds the transition effects in the bundle's folder on first demand and hands out one shared
 * object per name, with its display name and thumbnail. The folder is scanned once, so the file
 * reader has to be set with KXSetTransitionEffectFileReader before the first lookup; without it
 * only "No Transition" is found. Names are then sorted by display name for listing. Thumbnails are
 * loaded one by one when asked for and cached. The export helpers use a fixed list of names and
 * need no scan.
 */
#include "deckcore/model/KXTransitionEffectProvider.h"

#include "deckcore/model/KXTransition.h"
#include "deckcore/model/KXTransitionEffect.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/util/system/NSBundle+KXCoreGraphicsExtensions.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <filesystem>
#include <set>

QUOR_DEFINE_CLASS(KXTransitionEffectProvider, "KXTransitionEffectProvider")

namespace {

// A static inside a function is ready at its first use, so the reader can be set even while other
// globals are being initialised.
KXTransitionEffectFileReader& effectFileReader()
{
    static KXTransitionEffectFileReader reader = nullptr;
    return reader;
}

} // namespace

void KXSetTransitionEffectFileReader(KXTransitionEffectFileReader reader) { effectFileReader() = reader; }

namespace {

constexpr const char* kTransitionsFolder = "Transitions";
constexpr const char* kThumbnailsFolder = "TransitionThumbnails";
constexpr const char* kSwappedListName = "SwappedTransitions";
constexpr const char* kNamesTable = "TransitionNames";
constexpr const char* kSlowBadgeName = "SlowBage";

// The names whose effect plays the end image as its first source.
std::set<std::string> swappedNames(const plat::Bundle* bundle)
{
    // A missing bundle, a missing file or a file that is not an array gives an empty set, so the
    // effects are read as not swapped. Entries that are not strings are skipped.
    std::set<std::string> names;
    if (!bundle) return names;
    std::string path = bundle->pathForResource(kSwappedListName, "plist");
    if (path.empty()) return names;
    plat::Value list = plat::PropertyList::readFile(path);
    if (!list.isArray()) return names;
    for (const plat::Value& name : list.asArray())
        if (name.isString()) names.insert(name.asString());
    return names;
}

} // namespace

KXTransitionEffectProvider::~KXTransitionEffectProvider() = default;

KXTransitionEffectProvider* KXTransitionEffectProvider::sharedTransitionEffectProvider()
{
    // Never destroyed, so the effect pointers it hands out stay valid until the program exits.
    static KXTransitionEffectProvider* shared = plat::make<KXTransitionEffectProvider>().leak();
    return shared;
}

void KXTransitionEffectProvider::collectEffects()
{
    if (collected_) return;
    // Set before the work starts: a lookup made while the effects are being read then sees the
    // table so far instead of starting a second scan. A scan that finds nothing is not repeated
    // either.
    collected_ = true;
    effects_.clear();
    std::vector<std::string> names;
    // Added before the disk is touched, so this effect exists even without a bundle or folder.
    effects_[KXNoTransitionName] = plat::make<KXTransitionEffect>();
    names.push_back(KXNoTransitionName);

    plat::Bundle* bundle = DeckcoreID::bundle();
    std::set<std::string> swapped = swappedNames(bundle);
    namespace fs = std::filesystem;
    // With an error code the file system calls report failure here instead of throwing, and a
    // folder that cannot be read counts as empty.
    std::error_code error;
    fs::path folder = bundle ? fs::path(bundle->resourcePath()) / kTransitionsFolder : fs::path();
    if (bundle && fs::is_directory(folder, error)) {
        // The effects keep their files' real paths: they are read later, when a folder of links
        // the bundle was read through may be gone.
        if (fs::path real = fs::canonical(folder, error); !error) folder = real;
        error.clear();
        // Sorted by file name, so that the scan does not depend on the folder's order.
        std::vector<fs::path> entries;
        // A read error ends the loop, and the entries collected up to then are still used.
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            entries.push_back(it->path());
        std::sort(entries.begin(), entries.end());
        bool loggedCompositions = false;
        for (const fs::path& entry : entries) {
            std::string extension = entry.extension().string();
            if (extension == ".qtz") {
                // Compositions cannot play here; the names after them still come.
                if (!loggedCompositions)
                    plat::log(plat::format(
                        "*** transition compositions skipped (none can play here): %@", { entry.filename().string() }));
                loggedCompositions = true;
                continue;
            }
            if (extension != ".qfx") continue;
            // The file name without its extension is the transition's name: "Page Tear.qfx" gives
            // "Page Tear".
            std::string name = entry.stem().string();
            KXTransitionEffectFileReader reader = effectFileReader();
            plat::Ref<KXTransitionEffect> effect
                = name.empty() || !reader ? nullptr : reader(entry.string(), swapped.count(name) > 0);
            // The first file that yields no effect ends the scan. If the second of three files
            // fails, the first stays available and the third is not read.
            if (!effect) break;
            // A file named "No Transition.qfx" would replace the built-in effect, but its name
            // must not be listed twice.
            if (!effects_.count(name)) names.push_back(name);
            effects_[name] = effect;
        }
    }

    // By display name, "No Transition"'s first. An insertion sort: it stays well defined when
    // display names are empty (equal to every other).
    std::vector<std::pair<std::string, std::string>> keyed;
    for (const std::string& name : names) keyed.emplace_back(displayNameForTransitionEffectWithName(name), name);
    const std::string first = displayNameForTransitionEffectWithName(KXNoTransitionName);
    // Says whether `a` must stand before `b`; the order is by character code, so "Zoom" comes
    // before "barn".
    auto before = [&first](const std::string& a, const std::string& b) {
        if (a.empty() || b.empty() || a == b) return false;
        if (a == first) return true;
        if (b == first) return false;
        return a < b;
    };
    // Each name moves left until its neighbour need not follow it. "No Transition", "Wipe", "Fade"
    // becomes "No Transition", "Fade", "Wipe". An empty display name stops the move: "B", "", "A"
    // stays as it is.
    for (size_t i = 1; i < keyed.size(); ++i)
        for (size_t j = i; j > 0 && before(keyed[j].first, keyed[j - 1].first); --j) std::swap(keyed[j], keyed[j - 1]);
    names_.clear();
    for (auto& [display, name] : keyed) names_.push_back(std::move(name));
}

const std::vector<std::string>& KXTransitionEffectProvider::transitionEffectNames()
{
    collectEffects();
    return names_;
}

KXTransitionEffect* KXTransitionEffectProvider::transitionEffectWithName(const std::string& name)
{
    collectEffects();
    // The provider keeps ownership of the result. An empty or unknown name gives null.
    auto found = effects_.find(name);
    return found == effects_.end() ? nullptr : found->second.get();
}

std::string KXTransitionEffectProvider::displayNameForTransitionEffectWithName(const std::string& name) const
{
    return DeckcoreID::localizedStringFromTable(name, kNamesTable);
}

plat::Ref<plat::PlatformImage> KXTransitionEffectProvider::thumbnailForTransitionEffectWithName(const std::string& name)
{
    // Only finished thumbnails are cached, so a name whose image could not be loaded is tried
    // again at the next call.
    if (auto found = thumbnails_.find(name); found != thumbnails_.end()) return found->second;
    plat::Bundle* bundle = DeckcoreID::bundle();
    if (!bundle || name.empty()) return nullptr;
    std::string path = bundle->pathForResource(name, "png", kThumbnailsFolder);
    if (path.empty()) return nullptr;
    plat::Ref<plat::PlatformImage> thumbnail = plat::PlatformImage::createWithContentsOfFile(path);
    if (!thumbnail) return nullptr;
    KXTransitionEffect* effect = transitionEffectWithName(name);
    if (effect && effect->isSlow()) {
        // Loaded for the first slow effect and reused. If it cannot be loaded, the thumbnail is
        // returned without a badge.
        if (!slowBadge_) slowBadge_ = quorCoreGraphicsImageFromResource(bundle, kSlowBadgeName, "png");
        if (slowBadge_ && thumbnail->lockFocus()) {
            double width = double(slowBadge_->width());
            double height = double(slowBadge_->height());
            // The badge keeps its own size and touches the edge at full height: with a thumbnail
            // 60 high and a badge 20 high, it covers 40 to 60 at the left side.
            thumbnail->focusContext()->drawImage(
                plat::Rect(0, thumbnail->size().height - height, width, height), *slowBadge_);
            thumbnail->unlockFocus();
        }
    }
    // Stored after the badge is drawn, so a cached thumbnail is not badged a second time.
    thumbnails_[name] = thumbnail;
    return thumbnail;
}

const std::vector<std::string>& KXTransitionEffectProvider::unsupportedTransitionEffectNames()
{
    static const std::vector<std::string> names { "Explode", "Implode Circle", "Ripple", "LiquidImage", "Twirl" };
    return names;
}

bool KXTransitionEffectProvider::isUnsupportedTransitionEffectName(const std::string& name)
{
    // The match is exact, including case and spaces.
    const std::vector<std::string>& names = unsupportedTransitionEffectNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string KXTransitionEffectProvider::exportTransitionNameForTransitionName(const std::string& name)
{
    // The test needs the name with its spaces: "Implode Circle" is in the list, "Implode_Circle"
    // is not. So "Implode Circle" gives "Fade", while "Iris Star" passes and becomes "Iris_Star".
    if (isUnsupportedTransitionEffectName(name)) return "Fade";
    std::string exported = name;
    std::replace(exported.begin(), exported.end(), ' ', '_');
    return exported;
}
