// The transition effect provider over a bundle of the test's making (which effects it finds, in
// what order, swapped or not) and the QuickTime transition effect: reading its file, new frames,
// equality, the stored external form, and hostile files and stored bytes.
#include "deckcore/effects/KXQTTransitionEffect.h"
#include "deckcore/effects/KXQTTransitionQuartzRenderer.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/model/KXTransitionEffectProvider.h"
#include "deckcore/util/system/NSBundle+KXCoreGraphicsExtensions.h"
#include "platform/media/effects/AtomContainer.h"
#include "platform/media/effects/EffectTypes.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/CoreResourceOverride.h"
#include "tests/support/TemporaryFolder.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Checks how the effect provider and the file-backed effect behave over files the tests lay down
// themselves. Small helpers build effect descriptions byte by byte, well formed or damaged, and
// write them into a scratch folder. The fixture keeps the path of the built resources, so tests
// can copy real effects out of them. Provider tests first put a CoreResourceOverride in place and
// then make a provider of their own, so that its scan sees only what the test laid out. Effect
// tests start from a path or from stored bytes and ask for the description, which is read on
// request; equality, hash and renderer are then checked against it.
constexpr uint32_t kDissolve = plat::fourCC("dslv");

// Writes a word high byte first over bytes already there: 0xFFFFFFF0 becomes FF FF FF F0. It never
// grows the vector, so the caller must have at + 4 bytes in place.
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// A description of one effect type with no parameters.
std::vector<uint8_t> descriptionOfType(uint32_t type)
{
    plat::Ref<plat::AtomContainer> container = plat::AtomContainer::create();
    // Spelled out high byte first, whatever the machine's own order, since readUInt32 gives the
    // same number back from these bytes.
    uint8_t what[4] = { uint8_t(type >> 24), uint8_t(type >> 16), uint8_t(type >> 8), uint8_t(type) };
    container->insertChild(plat::AtomContainer::kContainer, plat::effect::kWhatAtom, 1, what);
    return container->bytes();
}

// A container whose atoms nest `depth` deep, each holding the next.
std::vector<uint8_t> nestedDescription(size_t depth)
{
    // Sized for the container's header and one atom header per level, all zero; only the fields
    // that matter are filled in below.
    std::vector<uint8_t> bytes(plat::AtomContainer::kHeaderSize + depth * plat::AtomContainer::kAtomHeaderSize, 0);
    for (size_t level = 0; level < depth; ++level) {
        size_t at = plat::AtomContainer::kHeaderSize + level * plat::AtomContainer::kAtomHeaderSize;
        // An atom's size counts its own header and all that it holds, so it shrinks by one header
        // per level. At depth 3 the sizes are 3, 2 and 1 headers, and the three atoms end at the
        // same byte.
        put32(bytes, at, uint32_t((depth - level) * plat::AtomContainer::kAtomHeaderSize));
        put32(bytes, at + 4, plat::fourCC("nest"));
        put32(bytes, at + 8, 1);
        bytes[at + 14] = 0;
        // The count of children, in the low byte of a 16-bit field: one for each atom but the
        // innermost, which holds nothing.
        bytes[at + 15] = level + 1 < depth ? 1 : 0;
    }
    return bytes;
}

// Replaces what the path held before. The stream closes on return, so the bytes are in the file
// before an effect opens it.
void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The hostile forms of a description: each is refused whole.
struct HostileBytes {
    // Names the case in a failure's trace; it points at a string literal, so copies of the struct
    // may share it.
    const char* what;
    std::vector<uint8_t> bytes;
};
// Builds each case by damaging a description that would otherwise read, or by shaping bytes by
// hand, so that a refusal can be put down to the one thing wrong with it.
std::vector<HostileBytes> hostileDescriptions()
{
    std::vector<uint8_t> truncated = descriptionOfType(kDissolve);
    truncated.resize(truncated.size() - 3);
    std::vector<uint8_t> huge(2 * 1024 * 1024, 0);
    std::vector<uint8_t> wellFormedStart = descriptionOfType(kDissolve);
    // The front is a well-formed description, so the refusal cannot come from a bad opening; what
    // differs is the 2 MiB length and the zeros that fill it.
    std::copy(wellFormedStart.begin(), wellFormedStart.end(), huge.begin());
    std::vector<uint8_t> claimsFourGigabytes = descriptionOfType(kDissolve);
    // Overwrites the size of the first atom, which follows the container's header. The value sits
    // just under 2^32, so a bounds check adding to it in 32 bits would wrap: 0xFFFFFFF0 + 0x10 is
    // 0.
    put32(claimsFourGigabytes, plat::AtomContainer::kHeaderSize, 0xFFFFFFF0u);
    return {
        { "truncated", truncated },
        { "2 MiB", huge },
        { "10,000 deep", nestedDescription(10000) },
        { "a size of 4 GB", claimsFourGigabytes },
        { "three bytes", { 0, 0, 1 } },
    };
}

// Shared ground for the tests. Members are destroyed in reverse order, so the pool goes last and
// autoreleased objects live through the whole test body and the removal of the other members.
class TransitionProviderTest : public ::testing::Test {
protected:
    plat::AutoreleasePool pool;
    testsupport::TemporaryFolder scratch { "quor-transition-effects" };

    // The core's own resources, as the build made them.
    const fs::path shipped = DeckcoreID::bundle()->resourcePath();

    // Built on the path taken when the fixture was made, before a test sets up its override, so it
    // still names the built files while an override is in force.
    fs::path shippedEffect(const std::string& name) const { return shipped / "Transitions" / (name + ".qfx"); }
    // Gives a test a file of its own to remove or compare. Asking twice for one name replaces the
    // copy; without the overwrite option the second call would throw.
    fs::path copyOfShipped(const std::string& name)
    {
        fs::path path = scratch.path / (name + ".qfx");
        fs::copy_file(shippedEffect(name), path, fs::copy_options::overwrite_existing);
        return path;
    }
};

} // namespace

// Runs the same checks with the folder present but empty and with it absent, since listing a
// folder that does not exist is a different path from finding nothing in it.
TEST_F(TransitionProviderTest, WithoutEffectFilesOnlyNoTransitionExists)
{
    for (bool folderExists : { true, false }) {
        SCOPED_TRACE(folderExists ? "empty folder" : "no folder");
        // The names listed are left out of the override's folder. It is made inside the loop so
        // that each round starts from a fresh one.
        CoreResourceOverride resources({ "Transitions", "TransitionThumbnails" });
        if (folderExists) fs::create_directory(resources.resourceFolder() / "Transitions");
        auto provider = plat::make<KXTransitionEffectProvider>();
        EXPECT_EQ(provider->transitionEffectNames(), std::vector<std::string> { "No Transition" });
        EXPECT_EQ(provider->transitionEffectWithName("Fade"), nullptr);
        KXTransitionEffect* none = provider->transitionEffectWithName("No Transition");
        ASSERT_TRUE(none);
        // Compares the class objects themselves, because a cast to KXTransitionEffect would also
        // accept its subclass KXQTTransitionEffect.
        EXPECT_EQ(&none->isa(), &KXTransitionEffect::classObject());
        EXPECT_EQ(provider->thumbnailForTransitionEffectWithName("Fade"), nullptr);
    }
}

TEST_F(TransitionProviderTest, FindsEffectFilesSortsByDisplayNameAndSwapsListedOnes)
{
    // Leaves out the four resources this test supplies itself. The swap list also names "Gone",
    // which has no effect file, so an entry without a match must do no harm.
    CoreResourceOverride resources({ "Transitions", "SwappedTransitions", "en.lproj", "TransitionThumbnails" },
        { { "SwappedTransitions.plist",
            "<plist version=\"1.0\"><array><string>Zoom</string><string>Gone</string></array></plist>" } });
    fs::path folder = resources.resourceFolder() / "Transitions";
    fs::create_directories(folder);
    for (const char* name : { "Fade", "Zoom", "Wipe Left" })
        fs::copy_file(shippedEffect(name), folder / (std::string(name) + ".qfx"));
    // Compositions cannot play: skipped, and the scan goes on past them.
    writeText(folder / "Aardvark.qtz", "composition");
    // In a listing by name this falls between Fade and Wipe Left, as Aardvark falls before both,
    // so a scan that stopped at a composition would lose effects.
    writeText(folder / "Mid.qtz", "composition");
    writeText(folder / "Notes.txt", "not an effect");
    // The folder must exist before the names are written: an output stream does not create
    // folders, and writeText would not report the failure.
    fs::create_directories(resources.resourceFolder() / "en.lproj");
    // "No Transition" comes first even when its display name would sort last.
    writeText(resources.resourceFolder() / "en.lproj" / "TransitionNames.strings",
        "\"No Transition\" = \"Zzz None\";\n\"Fade\" = \"Dissolve\";\n\"Zoom\" = \"Aardvark Zoom\";\n");
    fs::create_directories(resources.resourceFolder() / "TransitionThumbnails");
    // Read from the original path, because this folder was left out of the override. Only Fade
    // gets a picture, which lets the check on Zoom below expect none.
    fs::copy_file(fs::path(resources.originalResourcePath()) / "TransitionThumbnails" / "Fade.png",
        resources.resourceFolder() / "TransitionThumbnails" / "Fade.png");

    auto provider = plat::make<KXTransitionEffectProvider>();
    // Display names decide the order: Zoom sorts as "Aardvark Zoom", Fade as "Dissolve", and Wipe
    // Left, missing from the strings file, as its own name. Sorted by plain name, Zoom would come
    // last.
    EXPECT_EQ(
        provider->transitionEffectNames(), (std::vector<std::string> { "No Transition", "Zoom", "Fade", "Wipe Left" }));
    EXPECT_EQ(provider->displayNameForTransitionEffectWithName("Fade"), "Dissolve");
    EXPECT_EQ(provider->displayNameForTransitionEffectWithName("Wipe Left"), "Wipe Left");
    auto* zoom = plat::objectCast<KXQTTransitionEffect>(provider->transitionEffectWithName("Zoom"));
    auto* fade = plat::objectCast<KXQTTransitionEffect>(provider->transitionEffectWithName("Fade"));
    ASSERT_TRUE(zoom && fade);
    EXPECT_TRUE(zoom->swapsInputs());
    EXPECT_FALSE(fade->swapsInputs());
    EXPECT_FALSE(fade->isExternal());
    EXPECT_EQ(provider->transitionEffectWithName("Aardvark"), nullptr);
    EXPECT_EQ(provider->transitionEffectWithName("Notes"), nullptr);
    // Shared: the same object each time.
    EXPECT_EQ(provider->transitionEffectWithName("Fade"), fade);

    plat::Ref<plat::PlatformImage> thumbnail = provider->thumbnailForTransitionEffectWithName("Fade");
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), plat::Size(96, 72));
    // The Ref held above keeps the first image alive, so equal addresses mean the same object was
    // handed out again, not a new one at a freed address.
    EXPECT_EQ(provider->thumbnailForTransitionEffectWithName("Fade"), thumbnail);
    EXPECT_EQ(provider->thumbnailForTransitionEffectWithName("Zoom"), nullptr);
}

// The provider outlives the override it scanned, and the description is asked for only afterwards.
// An effect that had kept a path through the override's folder would find no file there.
TEST_F(TransitionProviderTest, EffectsFoundThroughAFolderOfLinksStayReadableAfterIt)
{
    plat::Ref<KXTransitionEffectProvider> provider;
    {
        // Holds back one resource that has nothing to do with transitions, so the effects are
        // still found, but through the override.
        CoreResourceOverride resources({ "SlowBage" });
        provider = plat::make<KXTransitionEffectProvider>();
        // Asking for the names inside the scope makes sure the scan has happened while the
        // override stands. More than one name means that real effects were found, not just "No
        // Transition".
        EXPECT_GT(provider->transitionEffectNames().size(), 1u);
    }
    auto* fade = plat::objectCast<KXQTTransitionEffect>(provider->transitionEffectWithName("Fade"));
    ASSERT_TRUE(fade);
    EXPECT_TRUE(fade->effectDescription());
}

TEST_F(TransitionProviderTest, TheShippedBundleHasEveryNameOfTheTwoSets)
{
    KXTransitionEffectProvider* provider = KXTransitionEffectProvider::sharedTransitionEffectProvider();
    const std::vector<std::string>& names = provider->transitionEffectNames();
    EXPECT_EQ(names.front(), "No Transition");
    for (const auto* set : { &KXTransition::compositionTransitionNames(), &KXTransition::quickTimeTransitionNames() })
        for (const std::string& name : *set) {
            SCOPED_TRACE(name);
            // The cast also checks the kind: a name that resolved to the built-in effect would
            // give null here.
            auto* effect = plat::objectCast<KXQTTransitionEffect>(provider->transitionEffectWithName(name));
            ASSERT_TRUE(effect);
            EXPECT_FALSE(effect->swapsInputs());
            EXPECT_TRUE(provider->thumbnailForTransitionEffectWithName(name));
        }
    EXPECT_EQ(provider->transitionEffectWithName("Stars"), nullptr);
}

// Names in the unsupported list are exported as Fade; in the others each space becomes an
// underscore, so "Slide Remove Left" gives "Slide_Remove_Left" and "Fade" stays as it is.
TEST_F(TransitionProviderTest, ExportNames)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Ripple", "Fade" },
        { "Twirl", "Fade" },
        { "Explode", "Fade" },
        { "Iris Heart", "Iris_Heart" },
        { "Slide Remove Left", "Slide_Remove_Left" },
        { "Fade", "Fade" },
    };
    for (const auto& [name, exported] : cases)
        EXPECT_EQ(KXTransitionEffectProvider::exportTransitionNameForTransitionName(name), exported) << name;
    EXPECT_EQ(KXTransitionEffectProvider::unsupportedTransitionEffectNames(),
        (std::vector<std::string> { "Explode", "Implode Circle", "Ripple", "LiquidImage", "Twirl" }));
}

// Times are compared after being brought to steps, not as raw numbers: a difference of 1e-10 is
// lost, one of 0.0001 counts, and going back from 1 to 0 counts as much as going forward.
TEST_F(TransitionProviderTest, NewFramesAreTimesThatFallOnAnotherStep)
{
    auto effect = KXQTTransitionEffect::initWithEffectFilePath(copyOfShipped("Fade"));
    // NaN is unequal even to itself, so comparing raw times would report a new frame each time it
    // came up.
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double time, previous;
        bool isNew;
    } cases[] = {
        { 0.5, 0.5, false },
        { 0.5 + 1e-10, 0.5, false },
        { 0.5001, 0.5, true },
        { 1, 0.5, true },
        { 0, 1, true },
        // Out of range and NaN all fall on one step.
        { 2, -3, false },
        { kNaN, 2, false },
        { kNaN, 0.5, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(effect->isNewFrameAtTime(c.time, c.previous), c.isNew) << c.time << " after " << c.previous;
}

// Without a file there is nothing to blend, so the frame depends only on whether the time has
// reached 1: 0.3 after 0.2 is the same frame, 0.2 after 1 is not.
TEST_F(TransitionProviderTest, TheBuiltInEffectChangesOnlyOnReachingOrLeavingTheEnd)
{
    auto none = plat::make<KXTransitionEffect>();
    const struct {
        double time, previous;
        bool isNew;
    } cases[] = { { 1, 0.5, true }, { 0.2, 1, true }, { 0.3, 0.2, false }, { 1, 1, false } };
    for (const auto& c : cases)
        EXPECT_EQ(none->isNewFrameAtTime(c.time, c.previous), c.isNew) << c.time << " after " << c.previous;
    EXPECT_FALSE(none->hasQuartzRenderer());
    EXPECT_FALSE(none->createQuartzRendererForSize(plat::Size(8, 8)));
    // Two separate objects are alike. The temporary lives to the end of the full expression, so
    // the pointer taken from it stays valid during the call.
    EXPECT_TRUE(none->isEqual(plat::make<KXTransitionEffect>().get()));
}

TEST_F(TransitionProviderTest, FileIsReadOnceWithTheSourcesAdded)
{
    fs::path path = scratch.path / "Late.qfx";
    // Nothing exists at this path yet. Making the effect succeeds all the same, because the file
    // is opened only when the description is asked for.
    auto effect = KXQTTransitionEffect::initWithEffectFilePath(path.string());
    ASSERT_TRUE(effect);
    EXPECT_EQ(KXQTTransitionEffect::initWithEffectFilePath(""), nullptr);
    // Missing: no description, no renderer; the next request tries again.
    EXPECT_EQ(effect->effectDescription(), nullptr);
    EXPECT_EQ(effect->createQuartzRendererForSize(plat::Size(64, 48)), nullptr);
    writeFile(path, descriptionOfType(kDissolve));
    plat::AtomContainer* description = effect->effectDescription();
    ASSERT_TRUE(description);
    // The path is dropped once the description has been read, so an empty path marks an effect
    // that no longer depends on its file.
    EXPECT_TRUE(effect->effectFilePath().empty());
    uint32_t type = 0;
    EXPECT_TRUE(description->readUInt32(plat::AtomContainer::kContainer, plat::effect::kWhatAtom, 1, type));
    EXPECT_EQ(type, kDissolve);
    // The file held only the type atom, so these two source atoms, numbered 1 and 2, were added by
    // the effect while reading.
    for (auto [id, name] : { std::pair<uint32_t, const char*> { 1, "srcA" }, { 2, "srcB" } }) {
        std::span<const uint8_t> data = description->childData(
            description->findChild(plat::AtomContainer::kContainer, plat::effect::kSourceAtom, id));
        EXPECT_EQ(std::string(data.begin(), data.end()), name);
    }
    // Read once: the file going away changes nothing.
    fs::remove(path);
    // The same pointer as before, so the description was kept and not parsed again.
    EXPECT_EQ(effect->effectDescription(), description);

    // Made with swapped inputs, to show that the flag and the size reach the renderer along with
    // the description.
    auto renderer = plat::objectCast<KXQTTransitionQuartzRenderer>(
        KXQTTransitionEffect::initWithEffectFilePath(copyOfShipped("Fade"), true)
            ->createQuartzRendererForSize(plat::Size(64, 48)));
    ASSERT_TRUE(renderer);
    EXPECT_TRUE(renderer->swapsInputs());
    EXPECT_EQ(renderer->rendererSize(), plat::Size(64, 48));
    EXPECT_TRUE(renderer->effectDescription());
}

TEST_F(TransitionProviderTest, EqualityReadsBothDescriptionsFirst)
{
    fs::path fade = copyOfShipped("Fade");
    fs::path push = copyOfShipped("Push");
    auto fadeEffect = KXQTTransitionEffect::initWithEffectFilePath(fade.string());
    // Unread effects of different files are not alike (their paths alone say nothing).
    EXPECT_FALSE(fadeEffect->isEqual(KXQTTransitionEffect::initWithEffectFilePath(push.string()).get()));
    auto sameFile = KXQTTransitionEffect::initWithEffectFilePath(fade.string());
    EXPECT_TRUE(fadeEffect->isEqual(sameFile.get()));
    // Equal effects must hash alike, or a hashed collection could hold both. The swap flag,
    // checked next, is part of equality too.
    EXPECT_EQ(fadeEffect->hash(), sameFile->hash());
    EXPECT_FALSE(fadeEffect->isEqual(KXQTTransitionEffect::initWithEffectFilePath(fade.string(), true).get()));
    EXPECT_FALSE(fadeEffect->isEqual(plat::make<KXTransitionEffect>().get()));
    // The comparison is made from both sides, since base class and subclass each have their own
    // idea of equality and the two must agree.
    EXPECT_FALSE(plat::make<KXTransitionEffect>()->isEqual(fadeEffect.get()));
    // Copied bytes are the same description.
    fs::path copy = scratch.path / "Another Fade.qfx";
    fs::copy_file(fade, copy);
    EXPECT_TRUE(fadeEffect->isEqual(KXQTTransitionEffect::initWithEffectFilePath(copy.string()).get()));

    // A transition given another unread effect takes it.
    auto transition = plat::make<KXTransition>("No Transition");
    auto first = KXQTTransitionEffect::initWithEffectFilePath(fade.string());
    auto second = KXQTTransitionEffect::initWithEffectFilePath(push.string());
    transition->setEffect(first.get());
    // Neither file has been read at this point. If two descriptions not yet read passed for equal,
    // a setter that ignores an equal effect would keep the first one.
    transition->setEffect(second.get());
    EXPECT_EQ(transition->effect(), second.get());
}

// Follows stored bytes through a round trip: data to effect, effect to dictionary, and dictionary
// back to an equal effect that still counts as external.
TEST_F(TransitionProviderTest, StoredDataMakesAnExternalEffectThatStoresItself)
{
    std::vector<uint8_t> bytes = descriptionOfType(plat::fourCC("xyzw"));
    auto external = KXQTTransitionEffect::initWithAtomContainerData(plat::Data(bytes));
    ASSERT_TRUE(external);
    EXPECT_TRUE(external->isExternal());
    // Empty data gives no effect at all, whereas damaged bytes, in the hostile test below, give an
    // effect without a description.
    EXPECT_EQ(KXQTTransitionEffect::initWithAtomContainerData(plat::Data()), nullptr);
    // A type the engine lacks is kept as it is.
    plat::Value stored = extraDictionaryRepresentation(external.get());
    ASSERT_TRUE(stored["atomContainerData"].isData());
    // Byte for byte what was passed in, with no source atoms added to the stored form.
    EXPECT_EQ(stored["atomContainerData"].asData(), plat::Data(bytes));
    auto back = objectWithExtraDictionary<KXQTTransitionEffect>(stored);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isExternal());
    EXPECT_TRUE(back->isEqual(external.get()));
    // Loading another kind under the key makes no description.
    plat::Dictionary wrongKind;
    // The dictionary is put together by hand, class name included, because an effect would not
    // store a string under this key. Loading must still make an object.
    wrongKind.set(EXClassNameKey, plat::Value("KXQTTransitionEffect"));
    wrongKind.set("atomContainerData", plat::Value("not data"));
    auto fromString = objectWithExtraDictionary<KXQTTransitionEffect>(plat::Value(wrongKind));
    ASSERT_TRUE(fromString);
    EXPECT_FALSE(fromString->effectDescription());

    // Swapped on purpose, so that the flag visibly goes back to false once data is set.
    auto fromFile = KXQTTransitionEffect::initWithEffectFilePath(copyOfShipped("Fade"), true);
    EXPECT_FALSE(fromFile->isExternal());
    // Set from data, the effect is external and plays its sources in order.
    fromFile->setAtomContainerData(plat::Data(bytes));
    EXPECT_TRUE(fromFile->isExternal());
    EXPECT_FALSE(fromFile->swapsInputs());
}

TEST_F(TransitionProviderTest, HostileFilesAndStoredBytesGiveNoDescription)
{
    for (const HostileBytes& hostile : hostileDescriptions()) {
        SCOPED_TRACE(hostile.what);
        // One path serves all the cases; writeFile cuts the file to the new length, so nothing of
        // the 2 MiB case is left for the next one.
        fs::path path = scratch.path / "Hostile.qfx";
        writeFile(path, hostile.bytes);
        auto fromFile = KXQTTransitionEffect::initWithEffectFilePath(path.string());
        EXPECT_EQ(fromFile->effectDescription(), nullptr);
        EXPECT_EQ(fromFile->createQuartzRendererForSize(plat::Size(16, 16)), nullptr);
        // Without a description there is nothing to hash, and the result is 0.
        EXPECT_EQ(fromFile->hash(), 0u);
        auto fromData = KXQTTransitionEffect::initWithAtomContainerData(plat::Data(hostile.bytes));
        ASSERT_TRUE(fromData);
        EXPECT_EQ(fromData->effectDescription(), nullptr);
        // Refused, yet kept to be written back as stored.
        EXPECT_EQ(fromData->atomContainerData(), std::optional<plat::Data>(plat::Data(hostile.bytes)));
        EXPECT_EQ(fromData->createQuartzRendererForSize(plat::Size(16, 16)), nullptr);
    }
    // A pipe or a folder where a file should be: no description, no wait.
    fs::path pipe = scratch.path / "Pipe.qfx";
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so an
    // effect that simply opened the path would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(KXQTTransitionEffect::initWithEffectFilePath(pipe.string())->effectDescription(), nullptr);
    fs::create_directory(scratch.path / "Folder.qfx");
    EXPECT_EQ(KXQTTransitionEffect::initWithEffectFilePath((scratch.path / "Folder.qfx").string())->effectDescription(),
        nullptr);
    // An unknown type reads (the renderer is what refuses to draw it).
    fs::path unknown = scratch.path / "Unknown.qfx";
    // Well formed but of an unknown type, which sets it apart from the cases above: reading checks
    // the structure and leaves the type alone.
    writeFile(unknown, descriptionOfType(plat::fourCC("zzzz")));
    EXPECT_TRUE(KXQTTransitionEffect::initWithEffectFilePath(unknown.string())->effectDescription());
}

TEST_F(TransitionProviderTest, BundleImagesAsQuartzImages)
{
    plat::Bundle* bundle = DeckcoreID::bundle();
    plat::Ref<plat::Image> badge = quorCoreGraphicsImageFromResource(bundle, "SlowBage", "png");
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->width(), 20u);
    plat::Ref<plat::Image> thumbnail
        = quorCoreGraphicsImageFromResourceInDirectory(bundle, "Fade", "png", "TransitionThumbnails");
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->width(), 96u);
    EXPECT_EQ(thumbnail->height(), 72u);
    // Each row misses for its own reason: no such name, the right name in the wrong folder, a file
    // that holds no image, a localization without the picture, and a name that climbs out of its
    // folder.
    const struct {
        const char *name, *type, *directory, *localization;
    } missing[] = {
        { "NoSuchImage", "png", "", "" },
        { "Fade", "png", "", "" },
        { "Fade", "qfx", "Transitions", "" }, // a file that is no image
        { "Fade", "png", "TransitionThumbnails", "fr" },
        { "../Info", "plist", "", "en" },
    };
    for (const auto& m : missing)
        EXPECT_FALSE(quorCoreGraphicsImageFromResourceInDirectoryForLocalization(
            bundle, m.name, m.type, m.directory, m.localization))
            << m.name << "." << m.type << " in " << m.directory << " (" << m.localization << ")";
    EXPECT_FALSE(quorCoreGraphicsImageFromResource(nullptr, "SlowBage", "png"));
}
