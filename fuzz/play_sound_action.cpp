// The play-sound action as stacks store it and as tablet packages carry it, from property-list
// bytes. A dictionary with "xml" is an "actPlaySound" element ({"attributes": texts, "children":
// [{"name", "attributes"}]}) read into a new action; any other dictionary is a stored action
// (current form, older single-sound form, entries of any kind; the class name forced). What loads
// stores, and what it stores loads into an action that stores the same; an element read and
// written reads back into an action that writes the same element (but for its fresh "uid").
//
// Entries name media by UID: the one sound the target registers, a short WAV, has the UID
// 0F1E2D3C-4B5A-4968-8778-695A4B3C2D1E, so that inputs can name a sound that opens.
#include "deckcore/actions/KXPlaySoundAction.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A tenth of a second of silence as 16-bit mono WAV at 8 kHz.
std::string silentWav()
{
    const uint32_t samples = 800, bytes = samples * 2;
    std::string out = "RIFF";
    auto put = [&](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) out.push_back(char((value >> (8 * i)) & 0xff));
    };
    put(36 + bytes, 4);
    out += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(8000, 4);
    put(16000, 4);
    put(2, 2);
    put(16, 2);
    out += "data";
    put(bytes, 4);
    out.append(bytes, '\0');
    return out;
}

// Registered once for the process; its file goes with it.
void registerSound()
{
    static plat::Ref<KXNewMedia> sound = [] {
        const char* folder = std::getenv("TMPDIR");
        std::string path = std::string(folder && *folder ? folder : "/tmp") + "/fuzz-play-sound-XXXXXX.wav";
        const int fd = mkstemps(path.data(), 4);
        if (fd < 0) return plat::Ref<KXNewMedia>();
        close(fd);
        std::ofstream(path, std::ios::binary) << silentWav();
        plat::Ref<KXUID> uid = KXUID::UIDWithString("0F1E2D3C-4B5A-4968-8778-695A4B3C2D1E");
        plat::Ref<KXNewMedia> media
            = KXNewMedia::initWithPathNameRemoveWhenDoneMediaUID(path, "tone.wav", true, uid.get());
        return media;
    }();
    (void)sound;
}

plat::Ref<KXPlaySoundAction> load(const plat::Value& stored)
{
    try {
        return plat::objectCast<KXPlaySoundAction>(objectWithExtraDictionary(KXPlaySoundAction::classObject(), stored));
    } catch (const std::exception&) {
        return {};
    }
}

void checkEntries(KXPlaySoundAction* action)
{
    for (const auto& entry : action->sounds()) {
        const float volume = entry->volume();
        if (!std::isfinite(volume) || volume < 0 || volume > 1) fuzz::fail("an entry's volume is out of range");
        const double fadeOut = entry->soundFadeOutTime();
        const KXTimeRange range = entry->soundPlayRange();
        if (!std::isfinite(fadeOut) || fadeOut < 0 || !std::isfinite(range.location) || range.location < 0
            || !std::isfinite(range.length) || range.length < 0)
            fuzz::fail("an entry's times are no times");
        if (!entry->media()) fuzz::fail("a listed entry has no media");
        if (entry->owner() != action || !entry->isEnabled()) fuzz::fail("a listed entry is not the action's");
    }
}

void checkStored(const plat::Value& input)
{
    plat::Dictionary named = input.asDictionary();
    named.set(EXClassNameKey, "KXPlaySoundAction");
    const plat::Value stored(std::move(named));
    plat::Ref<KXPlaySoundAction> action = load(stored);
    if (!action) return;
    checkEntries(action.get());
    plat::Value written = extraDictionaryRepresentation(action.get());
    if (!written.isDictionary()) fuzz::fail("a loaded play-sound action cannot be stored");
    plat::Ref<KXPlaySoundAction> again = load(written);
    if (!again) fuzz::failValues("a stored play-sound action does not load", stored, written);
    plat::Value writtenAgain = extraDictionaryRepresentation(again.get());
    if (!fuzz::sameValue(written, writtenAgain))
        fuzz::failValues("a stored play-sound action changed in a round trip", written, writtenAgain);
}

KXXMLElement elementFrom(const plat::Value& description, const char* name)
{
    KXXMLElement element;
    element.name = name;
    if (description["attributes"].isDictionary())
        for (const auto& [key, value] : description["attributes"].asDictionary())
            if (value.isString()) element.setAttribute(key, value.asString());
    if (description["children"].isArray())
        for (const plat::Value& child : description["children"].asArray())
            if (child.isDictionary() && child["name"].isString())
                element.children.push_back(elementFrom(child, child["name"].asString().c_str()));
    return element;
}

// The same element but for its fresh "uid"; volumes are written with more digits than a float
// keeps apart, so they compare as numbers.
void compareElements(const KXXMLElement& a, const KXXMLElement& b)
{
    if (a.name != b.name || a.children.size() != b.children.size() || a.attributes.size() != b.attributes.size())
        fuzz::failTexts("an element read back differs in shape", a.name, b.name);
    for (size_t i = 0; i < a.attributes.size(); ++i) {
        const auto& [key, value] = a.attributes[i];
        const auto& [otherKey, otherValue] = b.attributes[i];
        if (key != otherKey) fuzz::failTexts("an element read back has other attributes", key, otherKey);
        if (key == "uid") continue;
        if (key == "volume") {
            if (std::fabs(std::strtod(value.c_str(), nullptr) - std::strtod(otherValue.c_str(), nullptr)) > 1e-7)
                fuzz::failTexts("an element read back has another volume", value, otherValue);
            continue;
        }
        if (value != otherValue) fuzz::failTexts("an element read back has another value", value, otherValue);
    }
    for (size_t i = 0; i < a.children.size(); ++i) compareElements(a.children[i], b.children[i]);
}

void checkElement(const plat::Value& description)
{
    auto action = plat::make<KXPlaySoundAction>();
    action->importFromXMLElementRepresentationInContext(elementFrom(description, "actPlaySound"), nullptr);
    checkEntries(action.get());
    if (action->sounds().size() > 1) fuzz::fail("an element gives more than one entry");
    const KXXMLElement written = action->XMLElementRepresentationInContext(nullptr);
    auto again = plat::make<KXPlaySoundAction>();
    again->importFromXMLElementRepresentationInContext(written, nullptr);
    compareElements(written, again->XMLElementRepresentationInContext(nullptr));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::Value input = plat::PropertyList::read(fuzz::bytes(data, size));
    if (!input.isDictionary()) return 0;
    plat::AutoreleasePool pool;
    registerSound();
    if (input["xml"].isDictionary())
        checkElement(input["xml"]);
    else
        checkStored(input);
    return 0;
}
