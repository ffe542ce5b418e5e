/*
 * Builds a sorted list of button designs from the picture files and property lists in the core
 * bundle, then derives from it the textured-background parts and the stored description of a
 * button. Data flows one way: the design list draws on the settings and the ordered names, the
 * background entries are built by walking that list, and the per-UID questions look up those
 * entries. Four members cache these results, each filled on first request behind its own flag, so
 * no set-up call is needed and later changes on disk go unseen. The lists and dictionaries are
 * returned as references into those caches.
 */
#include "deckcore/buttons/KXCustomButtonsSharedProvider.h"

#include "deckcore/buttons/KXButtonFaceImageNames.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXButtonObjectData.h"
#include "deckcore/media/KXMediaFileRepresentation.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/node/KXGenericNodeSupport.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/BezierPath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

QUOR_DEFINE_CLASS(KXCustomButtonsSharedProvider, "KXCustomButtonsSharedProvider")

namespace {

namespace Names = KXCustomButtonResourceNames;

// The property list in the core's resources of that name, or null.
plat::Value resourcePropertyList(const char* name)
{
    plat::Bundle* bundle = DeckcoreID::bundle();
    if (!bundle) return {};
    const std::string path = bundle->pathForResource(name, "plist");
    if (path.empty()) return {};
    return plat::PropertyList::readFile(path);
}

// The pointer refers into `value`, so the caller must keep that value alive while using it; the
// per-UID methods below hold their entry in a local for this reason.
const plat::Dictionary* dictionaryIn(const plat::Value* value)
{
    return value && value->isDictionary() ? &value->asDictionary() : nullptr;
}

// A null dictionary, an absent key and a value of another type all give an empty string, so
// lookups can be chained without checking each level.
std::string stringIn(const plat::Dictionary* dictionary, const char* key)
{
    const plat::Value* value = dictionary ? dictionary->find(key) : nullptr;
    return value && value->isString() ? value->asString() : std::string();
}

std::string uidText(KXUID* uid) { return uid ? uid->stringValue() : std::string(); }

// Indexed directly by part number, so the order must stay row by row from the top left.
const char* const ninePartSuffixes[9] = { "left_top", "middle_top", "right_top", "left_middle", "middle",
    "right_middle", "left_bottom", "middle_bottom", "right_bottom" };

} // namespace

KXCustomButtonsSharedProvider* KXCustomButtonsSharedProvider::sharedCustomButtonsProvider()
{
    static plat::Ref<KXCustomButtonsSharedProvider> shared = plat::make<KXCustomButtonsSharedProvider>();
    return shared.get();
}

std::string KXCustomButtonsSharedProvider::resourcesPath()
{
    plat::Bundle* bundle = DeckcoreID::bundle();
    return bundle ? bundle->resourcePath() : std::string();
}

std::string KXCustomButtonsSharedProvider::folderPath() const
{
    const std::string resources = resourcesPath();
    // Tested before joining, because an empty root would give the relative path "CustomButtons",
    // which would be looked up in the working directory.
    if (resources.empty()) return {};
    return (std::filesystem::path(resources) / customButtonsFolderName()).string();
}

const plat::Dictionary& KXCustomButtonsSharedProvider::customButtonsSettingsDictionary()
{
    if (!settingsRead_) {
        // Set before reading, so a missing or malformed list is tried once and then stays empty
        // instead of being read again on each call.
        settingsRead_ = true;
        const plat::Value value = resourcePropertyList(Names::Settings);
        if (value.isDictionary()) settings_ = value.asDictionary();
    }
    return settings_;
}

const plat::Array& KXCustomButtonsSharedProvider::customButtonsOrderedList()
{
    if (!orderedListRead_) {
        orderedListRead_ = true;
        const plat::Value value = resourcePropertyList(Names::OrderedList);
        if (value.isArray()) orderedList_ = value.asArray();
    }
    return orderedList_;
}

// MARK: Listing

const std::vector<plat::Ref<KXCustomButton>>& KXCustomButtonsSharedProvider::quorCustomButtons()
{
    if (customButtonsRead_) return customButtons_;
    // Set before the work starts, so an early return below makes the empty list the lasting
    // answer. After this first call the vector no longer changes, which keeps the returned
    // reference and the design pointers valid.
    customButtonsRead_ = true;
    namespace fs = std::filesystem;
    const std::string folder = folderPath();
    if (folder.empty()) return customButtons_;
    const plat::Dictionary& settings = customButtonsSettingsDictionary();
    plat::Bundle* bundle = DeckcoreID::bundle();

    // Entries are taken as the walk finds them; the order comes from the sort below. Folder links
    // are not followed, and only regular files (not links to them) are designs.
    std::vector<fs::path> files;
    std::error_code error;
    // The overloads taking an error code do not throw: a missing folder gives no files, and an
    // error during the walk ends it with the files found so far.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        // symlink_status reports a link as a link, not as its target, which is what keeps links
        // out. The separate error code lets a failed query skip one entry without ending the whole
        // walk.
        std::error_code statusError;
        if (fs::symlink_status(it->path(), statusError).type() == fs::file_type::regular) files.push_back(it->path());
    }
    // The walk's order is unspecified. Sorting by path fixes the order of designs that share a
    // name in different subfolders, since the stable sort below leaves equal designs as they are.
    std::sort(files.begin(), files.end());

    for (const fs::path& file : files) {
        // Only the last extension is dropped: "round.blue.png" becomes "round.blue", and the
        // settings and the ordered list must use that spelling.
        const std::string name = file.stem().string();
        const plat::Dictionary* design = dictionaryIn(settings.find(name));
        const std::string titleKey = stringIn(design, "customButtonName");
        const std::string title = titleKey.empty() || !bundle
            ? std::string()
            : bundle->localizedStringForKey(titleKey, {}, Names::NamesStringsTable);
        plat::Ref<KXUID> uid = KXUID::UIDWithString(stringIn(design, "customButtonUID"));
        plat::Ref<KXMediaFileRepresentation> representation = KXMediaFileRepresentation::initWithPath(file.string());
        if (!representation) continue;
        plat::Ref<KXNewMedia> media = KXNewMedia::initWithMediaUIDRepresentationName(uid.get(), representation, title);
        plat::Ref<KXCustomButton> button = plat::make<KXCustomButton>();
        if (media && button->initWithMediaName(media.get(), name)) customButtons_.push_back(button);
    }
    const plat::Array& order = customButtonsOrderedList();
    // Must stay stable: same-named designs compare equal and keep their path order, which decides
    // the one that a lookup by name returns.
    std::stable_sort(customButtons_.begin(), customButtons_.end(),
        [&](const plat::Ref<KXCustomButton>& a, const plat::Ref<KXCustomButton>& b) {
            return customButtonsSort(*a, *b, order) < 0;
        });
    return customButtons_;
}

KXCustomButton* KXCustomButtonsSharedProvider::quorCustomButtonForName(const std::string& name)
{
    // The first match in display order wins. The pointer is owned by the provider's list, so
    // callers need not release it.
    for (const plat::Ref<KXCustomButton>& button : quorCustomButtons())
        if (button->quorCustomButtonName() == name) return button.get();
    return nullptr;
}

plat::PlatformImage* KXCustomButtonsSharedProvider::quorCustomButtonImageForName(const std::string& name)
{
    KXCustomButton* button = quorCustomButtonForName(name);
    return button ? button->quorCustomButtonImage() : nullptr;
}

// MARK: Button description

plat::Value KXCustomButtonsSharedProvider::quorCustomButtonDescriptionForName(const std::string& name)
{
    // A name that is no design describes no button (not an empty one).
    KXCustomButton* design = quorCustomButtonForName(name);
    if (!design) return {};
    plat::Ref<KXButtonObject> button = KXUserObject::defaultObject<KXButtonObject>();
    if (!button) return {};
    KXGenericNodeSupport* support = KXGenericNodeSupport::sharedNodeSupport();
    // The button stays registered while it is set up and written out. There is no return between
    // this call and removeNode, and a new early exit would have to remove the node too.
    support->addNode(button.get());

    button->setTitle(design->quorCustomButtonTitle());
    button->setTitleVisible(false);
    button->setHasHighlight(true);
    button->setMedia(design->media());

    KXButtonObjectData* data = button->buttonObjectData();
    const plat::Dictionary* backgrounds = data ? &data->backgroundStyleToBackroundDictionary() : nullptr;
    // Null when the button has no data or no background of that style; the branches below then
    // skip the style's own settings but still choose the style.
    auto backgroundOf = [&](const char* style) -> KXButtonObjectBackground* {
        const plat::Value* value = backgrounds ? backgrounds->find(style) : nullptr;
        return value ? value->asObject<KXButtonObjectBackground>() : nullptr;
    };
    // The media can be used without a check, because a design enters the list only if
    // initWithMediaName accepted a non-null media.
    KXUID* uid = design->media()->mediaUID();
    // A dictionary here means that at least one part picture was loaded. A design whose settings
    // name a prefix but whose part files are all missing takes the shape branch.
    if (backgroundSettingsForButtonWithMediaUID(uid).isDictionary()) {
        const plat::Size size = sizeForCustomButtonWithTexturedBackground(design);
        // A zero size means that parts 1, 4 and 7 gave no height, for example when only the left
        // and right pictures exist; the button then keeps its default size.
        if (size.width != 0 || size.height != 0) button->setSize(size);
        button->setBackgroundStyle(KXButtonObjectSystemBackgroundStyle);
        button->setIconVisible(false);
        if (auto* system
            = plat::objectCast<KXButtonObjectSystemBackground>(backgroundOf(KXButtonObjectSystemBackgroundStyle))) {
            system->setSystemButtonType(KXTexturedBackgroundSystemButtonType);
            system->setIgnoreTintColor(true);
        }
    } else {
        button->setBackgroundStyle(KXButtonObjectShapeBackgroundStyle);
        button->setIconVisible(true);
        if (auto* shape
            = plat::objectCast<KXButtonObjectShapeBackground>(backgroundOf(KXButtonObjectShapeBackgroundStyle))) {
            shape->setShapeButtonType(KXInvisibleShapeButtonType);
            // The border follows the picture's own size: a 64 by 48 picture gives the rectangle 0,
            // 0, 64, 48, and a missing picture gives an empty one.
            plat::PlatformImage* picture = design->quorCustomButtonImage();
            const plat::Size size = picture ? picture->size() : plat::Size {};
            shape->setBorderPath(plat::BezierPath::bezierPathWithRect({ 0, 0, size.width, size.height }).get());
        }
    }
    // Taken before the node is removed, so the button is still registered while it is written out.
    plat::Value description = button->fullDictionaryRepresentation();
    support->removeNode(button.get());
    return description;
}

// MARK: Textured backgrounds

const plat::Dictionary& KXCustomButtonsSharedProvider::backgroundSettings()
{
    if (backgroundSettingsRead_) return backgroundSettings_;
    backgroundSettingsRead_ = true;
    const plat::Dictionary& settings = customButtonsSettingsDictionary();
    const std::string partsRoot = (std::filesystem::path(resourcesPath()) / Names::TexturedBackgroundsFolder).string();
    // Walks the designs and not the settings, so a settings entry without a matching picture file
    // gets no background.
    for (const plat::Ref<KXCustomButton>& design : quorCustomButtons()) {
        const plat::Dictionary* entry = dictionaryIn(settings.find(design->quorCustomButtonName()));
        const plat::Dictionary* background = entry ? dictionaryIn(entry->find("BackgroundSettings")) : nullptr;
        const std::string prefix = stringIn(background, "texturedBackgroundPartsPrefix");
        // Without a resource folder `partsRoot` is only a relative path, so no part is looked for.
        // A non-empty prefix also proves that `background` is not null for the lookups below.
        if (prefix.empty() || resourcesPath().empty()) continue;
        const std::string folder = (std::filesystem::path(partsRoot) / prefix).string();
        plat::Dictionary parts;
        // Parts that do not load are left out and not stored as null, so the size of this
        // dictionary is the number of usable pictures; the vertical-resizing answer depends on
        // that.
        for (int part = 0; part < 9; ++part)
            if (plat::Ref<plat::PlatformImage> picture
                = texturedBackgroundImageForTypePrefixAtPath(part, prefix, folder))
                parts.set(std::to_string(part), plat::Value(picture));
        if (parts.empty()) continue;
        const plat::Value* tile = background->find("shouldTileMiddleBackgroundParts");
        const plat::Value* space = background->find("additionalHorizontalTitleSpace");
        plat::Dictionary result;
        result.set("shouldTileMiddleBackgroundParts", plat::Value(tile && tile->isNumber() && tile->asBool()));
        result.set("imageParts", plat::Value(std::move(parts)));
        // Text and non-finite numbers fall back to 12 just as an absent key does, while a stored 0
        // or a negative number is kept.
        result.set("additionalHorizontalTitleSpace",
            plat::Value(space && space->isNumber() && std::isfinite(space->asDouble()) ? space->asDouble() : 12.0));
        // Keyed by UID text because a button's background knows its icon media and not the
        // design's name. A design without UID text cannot be asked for, so its entry is dropped.
        const std::string key = uidText(design->media()->mediaUID());
        if (!key.empty()) backgroundSettings_.set(key, plat::Value(std::move(result)));
    }
    return backgroundSettings_;
}

plat::Value KXCustomButtonsSharedProvider::backgroundSettingsForButtonWithMediaUID(KXUID* uid)
{
    if (!uid) return {};
    const plat::Value* entry = backgroundSettings().find(uid->stringValue());
    return entry ? *entry : plat::Value();
}

plat::PlatformImage* KXCustomButtonsSharedProvider::backgroundImagePartForButtonWithMediaUID(KXUID* uid, int partType)
{
    const plat::Value entry = backgroundSettingsForButtonWithMediaUID(uid);
    if (!entry.isDictionary()) return nullptr;
    const plat::Dictionary* parts = dictionaryIn(entry.asDictionary().find("imageParts"));
    // No range check is needed: a part number outside 0–8 has no key and ends as null.
    const plat::Value* picture = parts ? parts->find(std::to_string(partType)) : nullptr;
    return picture ? picture->asObject<plat::PlatformImage>() : nullptr;
}

bool KXCustomButtonsSharedProvider::canResizeVerticallyBackgroundForButtonWithMediaUID(KXUID* uid)
{
    const plat::Value entry = backgroundSettingsForButtonWithMediaUID(uid);
    if (!entry.isDictionary()) return true;
    const plat::Dictionary* parts = dictionaryIn(entry.asDictionary().find("imageParts"));
    // Counts the loaded pictures, not the naming scheme. Left, middle and right give 3, hence a
    // fixed height; if one of those files is missing the count is 2 and the answer becomes true.
    return !parts || parts->size() != 3;
}

bool KXCustomButtonsSharedProvider::shouldTileMiddleBackgroundPartsForButtonWithMediaUID(KXUID* uid)
{
    const plat::Value entry = backgroundSettingsForButtonWithMediaUID(uid);
    const plat::Value* flag
        = entry.isDictionary() ? entry.asDictionary().find("shouldTileMiddleBackgroundParts") : nullptr;
    return flag && flag->isNumber() && flag->asBool();
}

double KXCustomButtonsSharedProvider::additionalHorizontalTitleSpaceForButtonWithMediaUID(KXUID* uid)
{
    const plat::Value entry = backgroundSettingsForButtonWithMediaUID(uid);
    const plat::Value* space
        = entry.isDictionary() ? entry.asDictionary().find("additionalHorizontalTitleSpace") : nullptr;
    // The 0 is for a design without an entry; an entry built above carries a finite number, 12 by
    // default.
    return space && space->isNumber() ? space->asDouble() : 0;
}

plat::Size KXCustomButtonsSharedProvider::sizeForCustomButtonWithTexturedBackground(KXCustomButton* button)
{
    if (!button || !button->media()) return {};
    KXUID* uid = button->media()->mediaUID();
    double height = 0;
    // These parts form the middle column. Heights of 6, 20 and 6 give 129 by 32; a three-part
    // design has only part 4, so its height alone counts.
    for (int part : { 1, 4, 7 })
        if (plat::PlatformImage* picture = backgroundImagePartForButtonWithMediaUID(uid, part))
            height += picture->size().height;
    if (std::fabs(height) <= 0.0005) return {};
    return { 129, height };
}

std::string KXCustomButtonsSharedProvider::texturedBackgroundImageSuffixForTypeNineParts(int partType, bool nineParts)
{
    // Must come before the table lookup, which has no bounds check of its own.
    if (partType < 0 || partType > 8) return {};
    if (nineParts) return ninePartSuffixes[partType];
    // Three-part pictures fill only the middle row, so parts of the top and bottom rows have no
    // name here and the caller skips them.
    switch (partType) {
    case 3:
        return "left";
    case 4:
        return "middle";
    case 5:
        return "right";
    default:
        return {};
    }
}

plat::Ref<plat::PlatformImage> KXCustomButtonsSharedProvider::texturedBackgroundImageForTypePrefixAtPath(
    int partType, const std::string& prefix, const std::string& folder)
{
    // Part 0 is tried only as "left_top", part 3 as "left_middle" and then "left". Part 4 is
    // "middle" in both schemes, so a failed first try repeats the same file.
    for (bool nineParts : { true, false }) {
        const std::string suffix = texturedBackgroundImageSuffixForTypeNineParts(partType, nineParts);
        if (suffix.empty()) continue;
        char name[512];
        // The format has to take two strings, prefix first and suffix second. The size argument
        // keeps a long prefix from writing past the buffer; the name is cut instead.
        std::snprintf(name, sizeof name, Names::PartFileFormat, prefix.c_str(), suffix.c_str());
        const std::filesystem::path path = std::filesystem::path(folder) / name;
        std::error_code error;
        // A missing file or a failed query counts as not regular and moves on to the next name.
        // Unlike the walk over the designs, this test follows links.
        if (!std::filesystem::is_regular_file(path, error)) continue;
        // A file that exists but yields no picture does not end the search; the three-part name is
        // still tried.
        if (plat::Ref<plat::PlatformImage> picture = plat::PlatformImage::createWithContentsOfFile(path.string()))
            return picture;
    }
    return {};
}

// MARK: Order

int customButtonsSort(const KXCustomButton& a, const KXCustomButton& b, const plat::Array& orderedList)
{
    // For a name listed twice the first position counts. Entries that are not strings match
    // nothing but still take up an index, which leaves the relative order unchanged.
    auto indexOf = [&](const std::string& name) -> std::ptrdiff_t {
        for (size_t i = 0; i < orderedList.size(); ++i)
            if (orderedList[i].isString() && orderedList[i].asString() == name) return std::ptrdiff_t(i);
        return -1;
    };
    const std::ptrdiff_t first = indexOf(a.quorCustomButtonName());
    const std::ptrdiff_t second = indexOf(b.quorCustomButtonName());
    // With the list B, A and the designs A, B, C, D the result is B, A, C, D: listed names by
    // position, then the rest by name. Placing unlisted designs after listed ones in both
    // directions keeps the comparison consistent, as the sort requires.
    if (first < 0 && second < 0) return a.compareIncrease(b);
    if (first < 0) return 1;
    if (second < 0) return -1;
    if (first == second) return 0;
    return first < second ? -1 : 1;
}
