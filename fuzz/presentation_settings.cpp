// Presentation settings read from outside: the bytes are read as a property list and given to
// each reader of such settings.
//   - As slideshow settings (the "KXSlideshowAttributesKeyString" entry and a slideshow action's
//     attributes): any value gives settings without raising: flags off or read from numbers, a
//     duration that is a finite number of at least 0, a transition; and the settings store again
//     into a form that reads back the same.
//   - As "KXUISettings" in the user defaults: the mode, every mode setting and the cover graphics
//     are read; whatever comes out, the mode is a number, made cover graphics are graphics that
//     store again, and a setting written over the stored form reads back.
//   - As the stored form of a background renderer: made or refused; a made renderer holds
//     graphics or none, stores again and draws into a small bitmap.
//   - As the desktop cover's stored form, loaded into the shared cover, and as the bytes of its
//     picture file: the picture is read (or found to be none) and drawn without harm.
// Loading stored objects may raise (a value of the wrong kind); callers catch it, and so does
// this target.
#include "deckcore/model/KXDesktopCoverImage.h"
#include "deckcore/model/KXSlideshowAttributes.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/player/KXBackgroundViewRenderer.h"
#include "deckcore/player/KXUI.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string scratchFolder;

void checkSlideshowAttributes(const plat::Value& stored)
{
    plat::Ref<KXSlideshowAttributes> attributes = KXSlideshowAttributes::attributesFromValue(stored);
    if (!attributes) {
        if (stored.isDictionary()) fuzz::fail("a stored dictionary made no slideshow settings");
        return;
    }
    const double seconds = attributes->durationBetweenSlides();
    if (!std::isfinite(seconds) || seconds < 0) fuzz::fail("slideshow settings read a duration that is no time");
    if (!attributes->transition()) fuzz::fail("slideshow settings have no transition");
    plat::Value written = extraDictionaryRepresentation(attributes.get());
    if (!written.isDictionary()) fuzz::fail("slideshow settings cannot be stored");
    plat::Value writtenAgain
        = extraDictionaryRepresentation(KXSlideshowAttributes::attributesWithDictionary(written).get());
    if (!fuzz::sameValue(written, writtenAgain))
        fuzz::failValues("slideshow settings changed in a round trip", written, writtenAgain);
}

void checkUISettings(const plat::Value& stored)
{
    plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();
    defaults->setObjectForKey(stored, KXUIUserDefaultsEntryKey);
    KXUI* ui = KXUI::sharedUI();
    ui->resetForTesting();
    const int32_t mode = ui->currentMode();
    for (const char* key : { KXUIModeIsCardIndexShown, KXUIModeIsToolbarShown, KXUIModeIsBottomToolbarShown,
             KXUIModeIsCoverDesktopEnabled, KXUIModeIsFullScreenEnabled, KXUIModeIsTitlebarDisabled })
        (void)ui->settingsForKeyMode(key, mode);
    if (plat::Ref<KXGraphics> graphics = ui->backgroundGraphics()) {
        if (!extraDictionaryRepresentation(graphics.get()).isDictionary())
            fuzz::fail("cover graphics made from the settings cannot be stored");
    }
    if (stored.isDictionary()) (void)KXUI::isCardIndexOpenedInApplicationDefaults(stored.asDictionary());
    ui->setSettingsForKeyMode(plat::Value(true), KXUIModeIsCoverDesktopEnabled, mode == 1 ? 0 : mode);
    if (ui->settingsForKeyMode(KXUIModeIsCoverDesktopEnabled, mode == 1 ? 0 : mode) != plat::Value(true))
        fuzz::fail("a setting written over stored settings does not read back");
    defaults->removeObjectForKey(KXUIUserDefaultsEntryKey);
    ui->resetForTesting();
}

void draw(KXGraphics* graphics)
{
    auto bitmap = plat::BitmapContext::create(nullptr, 8, 8, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    if (bitmap && graphics) graphics->quorDrawInRectOfBounds(*bitmap, plat::Rect(0, 0, 8, 8), plat::Rect(0, 0, 8, 8));
}

void checkRenderer(const plat::Value& stored)
{
    plat::Ref<KXBackgroundViewRenderer> renderer;
    try {
        renderer = objectWithExtraDictionary<KXBackgroundViewRenderer>(stored);
    } catch (const std::exception&) {
        return;
    }
    if (!renderer) return;
    if (!extraDictionaryRepresentation(renderer.get()).isDictionary())
        fuzz::fail("a renderer made from a stored form cannot be stored");
    draw(renderer->backgroundGraphics());
}

void checkCover(const plat::Value& stored, const uint8_t* data, size_t size)
{
    KXDesktopCoverImage* cover = KXDesktopCoverImage::sharedDesktopCoverImage();
    const std::string path = scratchFolder + "/DesktopCoverImage.png";
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    cover->setDesktopCoverImagePathForTesting(path);
    try {
        if (stored.isDictionary()) loadExtraDictionaryRepresentation(cover, stored);
    } catch (const std::exception&) {
    }
    (void)cover->quorImageSize();
    draw(cover);
    cover->resetForTesting();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char pattern[] = "/tmp/quor-fuzz-presentation-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    scratchFolder = pattern;
    plat::UserDefaults::setPreferencesFolder(scratchFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    const plat::Value stored = plat::PropertyList::read(fuzz::bytes(data, size));
    checkSlideshowAttributes(stored);
    checkUISettings(stored);
    if (stored.isDictionary()) checkRenderer(stored);
    checkCover(stored, data, size);
    return 0;
}
