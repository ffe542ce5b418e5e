// The export headline (Xvfb, a session bus of its own): the export scene (tests/support/ExportScene.h)
// leaves the program and comes back.
// - Tablet: export_stack --tablet writes a package that unzip -t accepts once "PK" is put back in
//   its first header, every entry stored; export_stack --import-tablet, in a new process, reads it
//   into a stack package that equals the original node by node (but for what the format does not
//   carry, listed below), and render_cards draws both alike within 2 per channel.
// - Exchange XML: every card file of the imported stack's own tablet package equals the
//   original's but for the actions' fresh "uid"s and the card-group pair, which comes back
//   ungrouped.
// - HTML5: export_stack --html5 writes a folder that the loopback server serves and the web engine
//   shows; its card 1 equals render_cards' card 1 within 2 per channel outside the texts, movies
//   and video service, and inside those the ink agrees within 5 % and its bounds within 2 pixels.
//   Card 2 reports what a browser cannot show (its live video).
//
// The scene is made once (make_export_scene, in a process of its own) and drawn once; the programs
// of the export run as child processes, so that each step fails with what the program said.
#include "PlayerPackageTestSupport.h"
#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXAutomaticTimer.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXHypertextLinkContainerAttributes.h"
#include "deckcore/model/KXOpacityAttributes.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/text/KXHypertextLink.h"
#include "deckcore/util/coding/KXXMLElement.h"
#include "deckcore/util/coding/KXXMLElementText.h"
#include "deckcore/util/objects/KXMediaCopySupport.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Toolkit.h"
#include "platform/web/WebView.h"
#include "tests/support/CardRendering.h"
#include "tests/support/ExportScene.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/TemporaryFolder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// MARK: Child programs

struct Ran {
    int status = -1; // the exit status, or -1 when the program did not run or was killed
    std::string output; // standard output and error together
    bool ok() const { return status == 0; }
    std::string describe(const std::string& what) const
    {
        return what + " exited with " + std::to_string(status) + ":\n" + output;
    }
};

Ran run(std::vector<std::string> args)
{
    Ran ran;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe(fds) != 0) return ran;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        ran.output = std::string("cannot start ") + args[0] + ": " + std::strerror(rc);
        return ran;
    }
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) ran.output.append(buffer, size_t(n));
    ::close(fds[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) ran.status = WEXITSTATUS(status);
    return ran;
}

// The export tool; empty until the build has it.
std::string exportStackTool()
{
#ifdef QUOR_EXPORT_STACK
    return QUOR_EXPORT_STACK;
#else
    return {};
#endif
}

#define REQUIRE_EXPORT_TOOL()                                                                                          \
    if (exportStackTool().empty())                                                                                     \
        FAIL() << "export_stack is not built: the tablet package's and HTML5 export's test tool is missing";

Ran exportTablet(const fs::path& stack, const fs::path& package)
{
    return run({ exportStackTool(), stack.string(), "--tablet", package.string() });
}
Ran importTablet(const fs::path& package, const fs::path& stack)
{
    return run({ exportStackTool(), "--import-tablet", package.string(), stack.string() });
}
Ran exportHTML5(const fs::path& stack, const fs::path& folder)
{
    return run({ exportStackTool(), stack.string(), "--html5", folder.string() });
}
Ran renderCards(const fs::path& stack, const fs::path& folder)
{
    return run({ QUOR_RENDER_CARDS, stack.string(), folder.string(), "--widgets" });
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// MARK: Zip entries

struct ZipEntry {
    std::string name;
    uint16_t method = 0;
    std::string bytes; // for stored entries
};

uint32_t le32(const std::string& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16
        | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// The entries of a zip's central directory, with the bytes of the stored ones; nothing when the
// directory cannot be found or runs past the file.
std::optional<std::vector<ZipEntry>> zipEntries(const std::string& zip)
{
    if (zip.size() < 22) return std::nullopt;
    size_t end = std::string::npos;
    for (size_t at = zip.size() - 22;; --at) {
        if (le32(zip, at) == 0x06054b50) {
            end = at;
            break;
        }
        if (at == 0 || zip.size() - at > 22 + 65535) break;
    }
    if (end == std::string::npos) return std::nullopt;
    const size_t count = le16(zip, end + 10);
    size_t at = le32(zip, end + 16);
    std::vector<ZipEntry> entries;
    for (size_t i = 0; i < count; ++i) {
        if (at + 46 > zip.size() || le32(zip, at) != 0x02014b50) return std::nullopt;
        ZipEntry entry;
        entry.method = le16(zip, at + 10);
        const size_t compressed = le32(zip, at + 20), nameLength = le16(zip, at + 28);
        const size_t extra = le16(zip, at + 30), comment = le16(zip, at + 32), local = le32(zip, at + 42);
        if (at + 46 + nameLength > zip.size()) return std::nullopt;
        entry.name = zip.substr(at + 46, nameLength);
        if (local + 30 > zip.size()) return std::nullopt;
        const size_t data = local + 30 + le16(zip, local + 26) + le16(zip, local + 28);
        if (entry.method == 0 && data + compressed <= zip.size()) entry.bytes = zip.substr(data, compressed);
        entries.push_back(std::move(entry));
        at += 46 + nameLength + extra + comment;
    }
    return entries;
}

const ZipEntry* entryNamed(const std::vector<ZipEntry>& entries, const std::string& suffix)
{
    for (const ZipEntry& e : entries)
        if (e.name.size() >= suffix.size() && e.name.compare(e.name.size() - suffix.size(), suffix.size(), suffix) == 0
            && (e.name.size() == suffix.size() || e.name[e.name.size() - suffix.size() - 1] == '/'))
            return &e;
    return nullptr;
}

// MARK: The model, node by node

std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    // A negative zero reads as zero.
    if (text[0] == '-' && std::strspn(text + 1, "0.") == std::strlen(text + 1)) return text + 1;
    return text;
}

std::string hashOf(const std::string& bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    char text[32];
    std::snprintf(text, sizeof text, "%zu:%016llx", bytes.size(), static_cast<unsigned long long>(h));
    return text;
}

std::string actionsOf(KXActor* actor)
{
    if (!actor) return "-";
    std::string text;
    for (const plat::Ref<KXAction>& action : actor->quorActions()) {
        text += std::string(action->className()) + " on";
        for (const plat::Ref<KXActionEvent>& event : action->events()) text += " " + event->eventType();
        text += "; ";
    }
    auto timer = [](const char* name, KXAutomaticTimer* t) -> std::string {
        if (!t) return "";
        return std::string(name) + " " + (t->runActionsAutomatically() ? "auto" : "manual") + " after "
            + fixed(t->delayBeforeRunActionsAutomatically(), 3) + " every "
            + fixed(t->isRepeating() ? t->delayBetweenRepeatingActions() : 0, 3) + "; ";
    };
    if (actor->hasQuorActions()) {
        text += timer("default timer", actor->existingAutomaticTimer());
        text += timer("arrive timer", actor->existingArriveAutomaticTimer());
    }
    return text;
}

using Description = std::map<std::string, std::string>;

// What the export must carry of a node: class, identity, texts, flags, geometry to the written
// precision (sizes to 0.1, transforms to 1e-4), opacity, shadow, actions and timers, links, cursor,
// media bytes by UID.
Description describe(KXNode* node)
{
    Description d;
    d["class"] = node->className();
    auto* user = plat::objectCast<KXUserObject>(node);
    if (user) {
        d["uid"] = user->UID() ? user->UID()->stringValue() : "-";
        d["name"] = user->name();
        d["comments"] = user->comments();
        d["actions"] = actionsOf(user->actor());
        d["cursor"] = user->quorCursor() ? user->quorCursor()->name() : "-";
        std::string media;
        for (const plat::Ref<KXUID>& uid : user->ownedMediaUIDs()) {
            plat::Ref<KXNewMedia> item = KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid.get());
            std::optional<plat::Data> bytes = item ? item->mediaData() : std::nullopt;
            media += uid->stringValue() + "=" + (bytes ? hashOf(std::string(bytes->view())) : "?") + " ";
        }
        d["media"] = media;
    }
    if (auto* card = plat::objectCast<KXCard>(node)) {
        d["title"] = card->title().value_or("");
        d["marked"] = card->isMarkedCard() ? "1" : "0";
        d["group"] = card->isGroupCard() ? "grouped" : "single";
    }
    if (auto* flags = plat::query<KXCardObjectAttributes>(node)) {
        d["flags"] = std::string(flags->isHidden() ? "hidden " : "") + (flags->isLocked() ? "locked " : "")
            + (flags->isDraggable() ? "draggable " : "") + (flags->isNoClick() ? "noclick " : "")
            + (flags->isDropOffOnly() ? "dropoffonly " : "") + (flags->isGroupObject() ? "group " : "");
    }
    if (auto* geometry = plat::query<KXGeometryAttributes>(node)) {
        const plat::AffineTransform t = geometry->affineTransform();
        d["transform"] = fixed(t.a, 4) + "," + fixed(t.b, 4) + "," + fixed(t.c, 4) + "," + fixed(t.d, 4) + ","
            + fixed(t.tx, 4) + "," + fixed(t.ty, 4);
    }
    if (auto* geometry = plat::query<KXGeometryAttributes>(node)) {
        // Where the object lies on the card: what a picture standing for it keeps.
        const plat::Rect frame = plat::rectApplyTransform({ { 0, 0 }, geometry->size() }, geometry->affineTransform());
        d["frame"] = fixed(frame.origin.x, 1) + "," + fixed(frame.origin.y, 1) + " " + fixed(frame.size.width, 1) + "x"
            + fixed(frame.size.height, 1);
    }
    if (auto* size = plat::query<KXSizeAttributes>(node))
        d["size"] = fixed(size->size().width, 1) + "," + fixed(size->size().height, 1);
    if (auto* opacity = plat::query<KXOpacityAttributes>(node)) d["opacity"] = fixed(opacity->quorOpacity(), 3);
    if (auto* shadowed = plat::objectCast<KXShadowedObject>(node))
        d["shadow"] = std::string(shadowed->isQuorShadowEnabled() ? "on " : "off ")
            + fixed(shadowed->quorShadowAngle() * 180 / M_PI, 1) + " " + fixed(shadowed->quorShadowDistance(), 1) + " "
            + fixed(shadowed->quorShadowBlurRadius(), 1);
    if (auto* links = plat::query<KXHypertextLinkContainerAttributes>(node)) {
        std::string text;
        for (const std::string& title : links->allSortedTitles().value_or(std::vector<std::string> {})) {
            KXHypertextLink* link = links->linkWithTitle(title);
            text += title + ": " + actionsOf(link ? link->actor() : nullptr) + " | ";
        }
        d["links"] = text;
    }
    return d;
}

// What the tablet format does not carry, by key (for every node, one class, or one node): left
// out of the comparison. Each line says why.
struct NotCarried {
    const char* className; // null: every class
    const char* key;
    const char* why;
    const char* path = nullptr; // null: every node
};
// The kinds the format has no element for: written as generic pictures, they come back as
// picture objects showing their picture in their frame (compared by "frame", and drawn).
constexpr const char* kWrittenAsPictures[]
    = { "KXVectorGraphicsObject", "KXVectorBrushObject", "KXSystemPushButton", "KXYouTubeObject", "KXWebObject" };
const NotCarried kNotCarried[] = {
    { nullptr, "group", "cards of a card group come back as single cards" },
    { nullptr, "uid",
        "a group object's copy on the group's second card shares the first's UID; the cards come back "
        "single, and a UID already read gives a new one",
        "card 4 object 1" },
};
bool writtenAsPicture(const Description& d)
{
    const auto cls = d.find("class");
    for (const char* kind : kWrittenAsPictures)
        if (cls != d.end() && cls->second == kind) return true;
    return false;
}

bool carried(const std::string& path, const Description& d, const std::string& key)
{
    // A picture standing for an object: its class, its own media (it holds its picture instead)
    // and its transform (the picture's bounds may lie a fraction of a point from the object's
    // geometry) are its own.
    if (writtenAsPicture(d) && (key == "class" || key == "media" || key == "transform")) return false;
    const auto cls = d.find("class");
    for (const NotCarried& n : kNotCarried)
        if (key == n.key && (!n.className || (cls != d.end() && cls->second == n.className))
            && (!n.path || path == n.path))
            return false;
    return true;
}

// Every node of the stack in order (the stack, each card, each card's objects), as "path" and
// description.
std::vector<std::pair<std::string, Description>> describeStack(KXStack* stack)
{
    std::vector<std::pair<std::string, Description>> nodes { { "stack", describe(stack) } };
    size_t c = 0;
    for (const plat::Ref<KXNode>& card : stack->quorChildren()) {
        const std::string cardPath = "card " + std::to_string(++c);
        nodes.emplace_back(cardPath, describe(card.get()));
        size_t o = 0;
        for (const plat::Ref<KXNode>& object : card->quorChildren())
            nodes.emplace_back(cardPath + " object " + std::to_string(++o), describe(object.get()));
    }
    return nodes;
}

// MARK: Pictures

plat::Ref<plat::BitmapContext> readPNG(const fs::path& path)
{
    return playertest::bitmapOf(plat::Image::createWithFile(path.string()).get());
}

struct Ink {
    double total = 0;
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
};

// The ink of a rectangle: every pixel further than 32 in a channel from the rectangle's most
// common colour, weighed by that distance, and the bounds of those pixels.
Ink inkOf(plat::BitmapContext* bitmap, plat::Rect rect)
{
    const int w = int(bitmap->width()), h = int(bitmap->height());
    const int x0 = std::max(0, int(std::floor(rect.origin.x))), y0 = std::max(0, int(std::floor(rect.origin.y)));
    const int x1 = std::min(w, int(std::ceil(rect.maxX()))), y1 = std::min(h, int(std::ceil(rect.maxY())));
    const uint8_t* bytes = static_cast<const uint8_t*>(bitmap->data());
    const size_t row = bitmap->bytesPerRow();
    std::map<uint32_t, int> counts;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, bytes + y * row + x * 4, 4);
            ++counts[pixel];
        }
    uint32_t common = 0;
    int most = -1;
    for (const auto& [pixel, count] : counts)
        if (count > most) common = pixel, most = count;
    const uint8_t* c = reinterpret_cast<const uint8_t*>(&common);
    Ink ink;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = bytes + y * row + x * 4;
            int far = 0;
            for (int k = 0; k < 4; ++k) far = std::max(far, std::abs(int(p[k]) - int(c[k])));
            if (far <= 32) continue;
            ink.total += far;
            ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
        }
    return ink;
}

bool inside(int x, int y, const std::vector<plat::Rect>& rects)
{
    for (const plat::Rect& r : rects)
        if (x + 0.5 >= r.origin.x && x + 0.5 < r.maxX() && y + 0.5 >= r.origin.y && y + 0.5 < r.maxY()) return true;
    return false;
}

struct Difference {
    int largest = 0;
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1; // of the pixels more than 2 apart
};

// The largest difference of two bitmaps of one size outside the rectangles (card coordinates).
Difference differenceOutside(plat::BitmapContext* a, plat::BitmapContext* b, const std::vector<plat::Rect>& rects)
{
    Difference d;
    const auto* pa = static_cast<const uint8_t*>(a->data());
    const auto* pb = static_cast<const uint8_t*>(b->data());
    for (int y = 0; y < int(a->height()); ++y)
        for (int x = 0; x < int(a->width()); ++x) {
            if (inside(x, y, rects)) continue;
            int far = 0;
            for (int k = 0; k < 4; ++k)
                far = std::max(far,
                    std::abs(int(pa[y * a->bytesPerRow() + x * 4 + k]) - int(pb[y * b->bytesPerRow() + x * 4 + k])));
            d.largest = std::max(d.largest, far);
            if (far <= 2) continue;
            d.left = std::min(d.left, x), d.right = std::max(d.right, x);
            d.top = std::min(d.top, y), d.bottom = std::max(d.bottom, y);
        }
    return d;
}

// Card 1's objects whose look the tablet format does not carry, each with why.
std::vector<plat::Rect> notDrawnAlikeOnCardOne()
{
    auto grown = [](plat::Rect r, double by) {
        return plat::Rect(r.origin.x - by, r.origin.y - by, r.size.width + 2 * by, r.size.height + 2 * by);
    };
    return {
        // Every system-style button is written as a plain rectangle button, every shape button but
        // a lasso as an invisible one (its border a 1 × 1 rectangle): the styles come back so.
        exportscene::kSystemStyleButtonFrame,
        exportscene::kDesignButtonFrame,
        exportscene::kCustomButtonFrame,
        // A text view writes only whether it has a border: its bezel comes back as a line, and its
        // text sits where a line border puts it.
        grown(exportscene::kOneLineTextFrame, 2),
        grown(exportscene::kLinkTextFrame, 2),
        // The video service's picture is the one the export draws; the player shows the state of
        // its connection over it.
        exportscene::kVideoServiceFrame,
    };
}

// Where an object written as a picture lies, with the reach of its stroke and shadow: its
// picture holds what the object draws inside its frame, and the picture object casts the written
// shadow of its own outline and is drawn resampled to a frame of fractional size. Compared by ink.
std::vector<plat::Rect> pictureRegions(const std::vector<std::pair<std::string, Description>>& nodes, size_t card)
{
    std::vector<plat::Rect> regions;
    const std::string prefix = "card " + std::to_string(card + 1) + " object ";
    for (const auto& [path, d] : nodes) {
        if (path.rfind(prefix, 0) != 0 || !writtenAsPicture(d) || d.at("flags").find("hidden") != std::string::npos)
            continue;
        double x = 0, y = 0, w = 0, h = 0;
        if (std::sscanf(d.at("frame").c_str(), "%lf,%lf %lfx%lf", &x, &y, &w, &h) != 4) continue;
        regions.push_back({ x - 12, y - 12, w + 24, h + 24 });
    }
    return regions;
}

} // namespace

// MARK: The fixture

class ExportHeadline : public ::testing::Test {
protected:
    // The scene and its drawing are made once for both suites; the folder goes at exit.
    static void SetUpTestSuite()
    {
        if (folder_) return;
        folder_ = new testsupport::TemporaryFolder("quor-export-headline");
        // QUOR_KEEP_EXPORT_HEADLINE keeps the folder (the packages, pictures and pages) to look at.
        std::atexit([] {
            if (std::getenv("QUOR_KEEP_EXPORT_HEADLINE"))
                std::fprintf(stderr, "export headline: kept %s\n", folder_->path.c_str());
            else
                delete folder_;
        });
        original_ = folder_->path / "Scene.stack";
        made_ = run({ QUOR_MAKE_EXPORT_SCENE, original_.string() });
        if (made_.ok()) drawn_ = renderCards(original_, folder_->path / "original");
    }
    void SetUp() override
    {
        ASSERT_TRUE(made_.ok()) << made_.describe("make_export_scene");
        ASSERT_TRUE(drawn_.ok()) << drawn_.describe("render_cards of the scene");
    }

    static fs::path path(const std::string& name) { return folder_->path / name; }

    // The tablet package of the scene, made once.
    static const fs::path& tablet()
    {
        static const fs::path package = [] {
            const fs::path p = path("Scene.tablet");
            tabletRun_ = exportTablet(original_, p);
            return p;
        }();
        return package;
    }
    // The scene read back from its tablet package in a new process, made once.
    static const fs::path& imported()
    {
        static const fs::path stack = [] {
            const fs::path p = path("Imported.stack");
            if (tabletRun_.ok()) importRun_ = importTablet(tablet(), p);
            return p;
        }();
        return stack;
    }

    static testsupport::TemporaryFolder* folder_;
    static fs::path original_;
    static Ran made_, drawn_, tabletRun_, importRun_;
    plat::AutoreleasePool pool;
};

testsupport::TemporaryFolder* ExportHeadline::folder_ = nullptr;
fs::path ExportHeadline::original_;
Ran ExportHeadline::made_, ExportHeadline::drawn_, ExportHeadline::tabletRun_, ExportHeadline::importRun_;

// The scene is what the headline says it holds: every kind on card 1, the web element and live
// video on card 2, and a card-group pair.
TEST_F(ExportHeadline, SceneHoldsEveryKindOfObject)
{
    plat::Error error;
    plat::Ref<KXDocumentStoring> document = testsupport::openStackDocument(original_, &error);
    ASSERT_TRUE(document) << error.description();
    KXStack* stack = document->stack();
    ASSERT_EQ(stack->quorCount(), exportscene::kCardCount);
    std::vector<std::string> classes[exportscene::kCardCount];
    for (size_t c = 0; c < exportscene::kCardCount; ++c)
        for (const plat::Ref<KXNode>& object : stack->quorChildAtIndex(c)->quorChildren())
            classes[c].push_back(object->className());
    auto has = [&](size_t card, const char* name) {
        return std::find(classes[card].begin(), classes[card].end(), name) != classes[card].end();
    };
    for (const char* kind :
        { "KXImageObject", "KXVectorGraphicsObject", "KXVectorBrushObject", "KXButtonObject", "KXSystemPushButton",
            "KXSystemTextView", "KXCelMovieObject", "KXGIFMovieObject", "KXMovieObject", "KXYouTubeObject" })
        EXPECT_TRUE(has(0, kind)) << "card 1 has no " << kind;
    EXPECT_TRUE(has(1, "KXWebObject") && has(1, "KXLiveObject")) << "card 2 lacks the web element or live video";
    auto* third = plat::objectCast<KXCard>(stack->quorChildAtIndex(2));
    auto* fourth = plat::objectCast<KXCard>(stack->quorChildAtIndex(3));
    ASSERT_TRUE(third && fourth);
    ASSERT_TRUE(third->cardGroupUID() && fourth->cardGroupUID());
    EXPECT_EQ(third->cardGroupUID()->stringValue(), fourth->cardGroupUID()->stringValue());
    document->close();
}

// The kinds the format has no element for come back as pictures (kWrittenAsPictures), compared
// by their frame and their ink; the looks the format does not carry (button styles, text-view
// borders, the video service's state) are left out of the drawing's comparison, each with why.
TEST_F(ExportHeadline, TabletPackagePassesUnzipAndComesBackNodeByNode)
{
    REQUIRE_EXPORT_TOOL();
    tablet();
    ASSERT_TRUE(tabletRun_.ok()) << tabletRun_.describe("export_stack --tablet");

    // With "PK" put back in its first header, a zip that unzip tests whole, every entry stored.
    std::string bytes = readFile(tablet());
    ASSERT_GT(bytes.size(), 4u);
    bytes[0] = 'P', bytes[1] = 'K';
    const fs::path zip = path("Scene-PK.zip");
    std::ofstream(zip, std::ios::binary) << bytes;
    const Ran tested = run({ "unzip", "-t", zip.string() });
    EXPECT_TRUE(tested.ok()) << tested.describe("unzip -t");
    const std::optional<std::vector<ZipEntry>> entries = zipEntries(bytes);
    ASSERT_TRUE(entries && !entries->empty()) << "no central directory";
    for (const ZipEntry& entry : *entries) EXPECT_EQ(entry.method, 0) << entry.name << " is not stored";
    for (size_t i = 0; i < exportscene::kCardCount; ++i)
        EXPECT_TRUE(entryNamed(*entries, "card" + std::to_string(i) + ".xml")) << "no card" << i << ".xml";

    // Imported in a new process: node by node as the original.
    imported();
    ASSERT_TRUE(importRun_.ok()) << importRun_.describe("export_stack --import-tablet");
    plat::Error error;
    plat::Ref<KXDocumentStoring> original = testsupport::openStackDocument(original_, &error);
    ASSERT_TRUE(original) << error.description();
    const auto before = describeStack(original->stack());
    original->close();
    plat::Ref<KXDocumentStoring> back = testsupport::openStackDocument(imported(), &error);
    ASSERT_TRUE(back) << error.description();
    const auto after = describeStack(back->stack());
    back->close();
    ASSERT_EQ(after.size(), before.size()) << "the imported stack has another count of nodes";
    for (size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(before[i].first + " (" + before[i].second.at("class") + ")");
        for (const auto& [key, value] : before[i].second) {
            if (!carried(before[i].first, before[i].second, key)) continue;
            const auto found = after[i].second.find(key);
            EXPECT_EQ(found == after[i].second.end() ? std::string("(none)") : found->second, value) << key;
        }
    }

    // Drawn alike, but where the format does not carry how an object looks.
    const Ran drawn = renderCards(imported(), path("imported"));
    ASSERT_TRUE(drawn.ok()) << drawn.describe("render_cards of the imported stack");
    for (size_t i = 0; i < exportscene::kCardCount; ++i) {
        const std::string name = std::to_string(i) + ".png";
        plat::Ref<plat::BitmapContext> a = readPNG(path("original") / name), b = readPNG(path("imported") / name);
        ASSERT_TRUE(a && b) << "card " << i + 1 << " was not drawn";
        ASSERT_EQ(a->width(), b->width());
        ASSERT_EQ(a->height(), b->height());
        std::vector<plat::Rect> skipped = i == 0 ? notDrawnAlikeOnCardOne() : std::vector<plat::Rect> {};
        const std::vector<plat::Rect> pictures = pictureRegions(before, i);
        skipped.insert(skipped.end(), pictures.begin(), pictures.end());
        const Difference difference = differenceOutside(a.get(), b.get(), skipped);
        EXPECT_LE(difference.largest, 2) << "card " << i + 1 << ": differing pixels within (" << difference.left << ", "
                                         << difference.top << ")-(" << difference.right << ", " << difference.bottom
                                         << ")";
        // The pictures standing for objects: inked as the objects are, within 10 %, and in the same
        // bounds within 2 pixels. (A picture holds what its object draws inside the written frame:
        // the outer half of a vector's stroke, which lies beyond it, is cut; on the scene's
        // rectangles that is 7 to 8 % of the ink measured around them.)
        for (const plat::Rect& region : pictures) {
            const Ink inkA = inkOf(a.get(), region), inkB = inkOf(b.get(), region);
            SCOPED_TRACE("card " + std::to_string(i + 1) + ", picture region at (" + fixed(region.origin.x, 0) + ", "
                + fixed(region.origin.y, 0) + ")");
            EXPECT_NEAR(inkB.total, inkA.total, 0.1 * inkA.total);
            EXPECT_LE(std::abs(inkB.left - inkA.left), 2);
            EXPECT_LE(std::abs(inkB.top - inkA.top), 2);
            EXPECT_LE(std::abs(inkB.right - inkA.right), 2);
            EXPECT_LE(std::abs(inkB.bottom - inkA.bottom), 2);
        }
    }
}

namespace {

// MARK: Exchange XML

// The actions (the children of every "actor") and their transitions lose their "uid": both are
// written with fresh ones. So do the buttons' pictures, drawn anew for each export. What they
// refer to keeps its "uid".
void dropActionUIDs(KXXMLElement& element)
{
    auto dropUID = [](KXXMLElement& e) {
        std::erase_if(e.attributes, [](const auto& attribute) { return attribute.first == "uid"; });
    };
    for (KXXMLElement& child : element.children) {
        if (element.name == "objButton" && (child.name == "highlightedImageMediaRef" || child.name == "imageMediaRef"))
            std::erase_if(child.attributes, [](const auto& attribute) { return attribute.first == "refId"; });
        if (element.name == "actor") {
            dropUID(child);
            for (KXXMLElement& part : child.children)
                if (part.name == "transition") dropUID(part);
        }
        dropActionUIDs(child);
    }
}

// A card of the group pair: its title and its objects' element names and names, in order (the
// pair comes back as two single cards, whose shared parts are then written in full; an object of
// the grouped original that refers to its prototype takes the name from there).
std::string groupCardSummary(const KXXMLElement& card, const std::map<std::string, const KXXMLElement*>& byUID)
{
    std::string text;
    if (const KXXMLElement* title = card.firstChild("title")) text += "title " + title->text + "\n";
    for (const KXXMLElement& child : card.children) {
        if (!child.attribute("uid") || child.name == "prototypeRef") continue;
        const KXXMLElement* source = &child;
        if (const KXXMLElement* ref = child.firstChild("prototypeRef"))
            if (const std::string* uid = ref->attribute("uid"))
                if (auto found = byUID.find(*uid); found != byUID.end()) source = found->second;
        const KXXMLElement* name = source->firstChild("name");
        text += child.name + " " + (name ? name->text : std::string()) + "\n";
    }
    return text;
}

// The objects of the cards that carry their shared part, by "uid".
std::map<std::string, const KXXMLElement*> objectsByUID(const std::vector<KXXMLElement>& cards)
{
    std::map<std::string, const KXXMLElement*> found;
    for (const KXXMLElement& card : cards)
        for (const KXXMLElement& child : card.children)
            if (const std::string* uid = child.attribute("uid"); uid && !child.firstChild("prototypeRef"))
                found.emplace(*uid, &child);
    return found;
}

// An object written as a generic picture keeps, across the round trip, the card object's shared
// part; the rest is its kind's (a web element writes no local part, a picture its title and
// picture; a system control has an enabled flag, a picture a shadow). Its transform is kept to
// 1e-4: its height is written to 0.1 and held as a 32-bit number, which moves the written corner
// by millionths.
void keepBasePartOf(KXXMLElement& element, const std::set<std::string>& uids)
{
    for (KXXMLElement& child : element.children) {
        const std::string* uid = child.attribute("uid");
        if (!uid || !uids.contains(*uid)) continue;
        std::erase_if(child.children, [](const KXXMLElement& part) {
            static const std::set<std::string> base { "actor", "geometry", "hypertextLinks", "cursor", "name",
                "comment", "behavior" };
            return !base.contains(part.name);
        });
        for (KXXMLElement& part : child.children) {
            if (part.name == "behavior")
                std::erase_if(part.attributes, [](const auto& attribute) { return attribute.first == "enabled"; });
            if (part.name != "geometry") continue;
            const std::string* written = part.attribute("affineTransform");
            if (!written) continue;
            std::string rounded;
            std::stringstream numbers(*written);
            for (std::string number; std::getline(numbers, number, ',');)
                rounded += (rounded.empty() ? "" : ",") + fixed(std::strtod(number.c_str(), nullptr), 4);
            part.setAttribute("affineTransform", rounded);
        }
    }
}

} // namespace

TEST_F(ExportHeadline, ExchangeXMLOfTheImportedStackEqualsTheOriginals)
{
    REQUIRE_EXPORT_TOOL();
    tablet();
    ASSERT_TRUE(tabletRun_.ok()) << tabletRun_.describe("export_stack --tablet");
    imported();
    ASSERT_TRUE(importRun_.ok()) << importRun_.describe("export_stack --import-tablet");
    const fs::path again = path("Imported.tablet");
    const Ran exported = exportTablet(imported(), again);
    ASSERT_TRUE(exported.ok()) << exported.describe("export_stack --tablet of the imported stack");

    // The objects written as generic pictures, by UID.
    std::set<std::string> pictures;
    {
        plat::Error error;
        plat::Ref<KXDocumentStoring> document = testsupport::openStackDocument(original_, &error);
        ASSERT_TRUE(document) << error.description();
        for (const auto& [path, d] : describeStack(document->stack()))
            if (writtenAsPicture(d)) pictures.insert(d.at("uid"));
        document->close();
    }

    const auto first = zipEntries(readFile(tablet())), second = zipEntries(readFile(again));
    ASSERT_TRUE(first && second) << "a package without a central directory";
    std::vector<KXXMLElement> originals, backs;
    for (size_t i = 0; i < exportscene::kCardCount; ++i) {
        const std::string name = "card" + std::to_string(i) + ".xml";
        const ZipEntry *a = entryNamed(*first, name), *b = entryNamed(*second, name);
        ASSERT_TRUE(a && b) << name << " is missing from a package";
        std::string error;
        std::optional<KXXMLElement> original = KXXMLElementFromText(a->bytes, &error);
        ASSERT_TRUE(original) << "the original's " << name << " does not read: " << error;
        std::optional<KXXMLElement> back = KXXMLElementFromText(b->bytes, &error);
        ASSERT_TRUE(back) << "the imported stack's " << name << " does not read: " << error;
        originals.push_back(std::move(*original));
        backs.push_back(std::move(*back));
    }
    const auto originalObjects = objectsByUID(originals), backObjects = objectsByUID(backs);
    for (size_t i = 0; i < exportscene::kCardCount; ++i) {
        SCOPED_TRACE("card" + std::to_string(i) + ".xml");
        // Cards 3 and 4 are the group pair.
        if (i >= 2) {
            EXPECT_EQ(groupCardSummary(backs[i], backObjects), groupCardSummary(originals[i], originalObjects));
            continue;
        }
        for (KXXMLElement* card : { &originals[i], &backs[i] }) {
            dropActionUIDs(*card);
            keepBasePartOf(*card, pictures);
        }
        EXPECT_EQ(KXXMLTextFromElement(backs[i]), KXXMLTextFromElement(originals[i]));
    }
}

namespace {

// MARK: HTML5

std::string contentType(const fs::path& file)
{
    static const std::map<std::string, std::string> types {
        { ".html", "text/html; charset=utf-8" },
        { ".js", "text/javascript; charset=utf-8" },
        { ".json", "application/json" },
        { ".css", "text/css" },
        { ".png", "image/png" },
        { ".jpg", "image/jpeg" },
        { ".jpeg", "image/jpeg" },
        { ".gif", "image/gif" },
        { ".svg", "image/svg+xml" },
        { ".mp4", "video/mp4" },
        { ".m4v", "video/mp4" },
        { ".mov", "video/quicktime" },
        { ".m4a", "audio/mp4" },
    };
    std::string extension = file.extension().string();
    std::transform(
        extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto found = types.find(extension);
    return found == types.end() ? "application/octet-stream" : found->second;
}

// Every file of the folder, by its path below it.
std::map<std::string, testsupport::LoopbackHTTPServer::Route> routesForFolder(const fs::path& folder)
{
    std::map<std::string, testsupport::LoopbackHTTPServer::Route> routes;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
        if (it->is_regular_file())
            routes["/" + fs::relative(it->path(), folder).generic_string()]
                = { testsupport::LoopbackHTTPServer::ok(readFile(it->path()), contentType(it->path())) };
    return routes;
}

class LoadWatcher : public plat::WebViewDelegate {
public:
    void webViewProgressFinished(plat::WebView*) override { ++ended; }
    void webViewDidFailLoad(plat::WebView*, const std::string& url, const std::string& message) override
    {
        failure = url + ": " + message;
    }
    int ended = 0;
    std::string failure;
};

// A viewer page in the web engine at the card's size, loaded until it says it is ready (its
// pictures in place: the viewer marks the body "data-ready").
class ShownPage {
public:
    explicit ShownPage(const std::string& url)
        : view_(plat::WebView::create({ exportscene::kCardWidth, exportscene::kCardHeight }))
    {
        view_->setDelegate(&watcher_);
        view_->setAllowsScrolling(false);
        if (!view_->loadRequest(url)) {
            ADD_FAILURE() << "the web engine refused " << url;
            return;
        }
        const bool ended = quortest::runMainWatching([&] { return watcher_.ended > 0; });
        EXPECT_TRUE(ended && watcher_.failure.empty()) << url << " did not load " << watcher_.failure;
        // Asked again each time the page answers no. An answer may come after the wait is over,
        // so the answers land in state the callbacks share.
        struct Asking {
            bool pending = false, ready = false;
            std::string last;
        };
        auto asking = std::make_shared<Asking>();
        quortest::runMainWatching([&] { return asking->ready; },
            [&] {
                if (asking->pending || asking->ready) return;
                asking->pending = true;
                view_->evaluateScriptForTesting(
                    "document.body.getAttribute('data-ready') === '1' ? 'ready' : document.title",
                    [asking](const std::string& answer) {
                        asking->pending = false;
                        asking->ready = answer == "ready";
                        asking->last = answer;
                    });
            });
        ready_ = asking->ready;
        last_ = asking->last;
        EXPECT_TRUE(ready_) << url << " did not become ready: " << last_;
    }
    ~ShownPage() { view_->setDelegate(nullptr); }
    bool ready() const { return ready_; }

    std::string evaluate(const std::string& script)
    {
        auto answer = std::make_shared<std::optional<std::string>>();
        view_->evaluateScriptForTesting(script, [answer](const std::string& text) { *answer = text; });
        quortest::runMainWatching([&] { return answer->has_value(); });
        return answer->value_or("");
    }
    // What the engine shows, drawn over white; null when it took no picture.
    plat::Ref<plat::BitmapContext> snapshot()
    {
        auto taken = std::make_shared<std::optional<plat::Ref<plat::PlatformImage>>>();
        view_->takeSnapshot([taken](plat::PlatformImage* image) { *taken = plat::Ref<plat::PlatformImage>(image); });
        quortest::runMainWatching([&] { return taken->has_value(); });
        plat::Ref<plat::PlatformImage> image = taken->value_or(nullptr);
        auto* rep = image ? dynamic_cast<plat::BitmapImageRep*>(image->bestRepresentation()) : nullptr;
        plat::Ref<plat::Image> picture = rep ? rep->graphicsImage() : nullptr;
        return picture ? playertest::bitmapOf(picture.get()) : nullptr;
    }

private:
    plat::Ref<plat::WebView> view_;
    LoadWatcher watcher_;
    bool ready_ = false;
    std::string last_;
};

} // namespace

class ExportHeadlineHTML5 : public ExportHeadline {
protected:
    void SetUp() override
    {
        ExportHeadline::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(plat::startToolkit()) << "no display";
    }
    // The HTML5 folder of the scene, made once.
    static const fs::path& html5()
    {
        static const fs::path folder = [] {
            const fs::path f = path("html5");
            html5Run_ = exportHTML5(original_, f);
            return f;
        }();
        return folder;
    }
    static Ran html5Run_;
};

Ran ExportHeadlineHTML5::html5Run_;

TEST_F(ExportHeadlineHTML5, CardOneShowsInTheBrowserAsThePlayerDrawsIt)
{
    REQUIRE_EXPORT_TOOL();
    html5();
    ASSERT_TRUE(html5Run_.ok()) << html5Run_.describe("export_stack --html5");
    ASSERT_TRUE(fs::exists(html5() / "stack.json")) << "no stack.json";
    ASSERT_TRUE(fs::exists(html5() / "index.html")) << "no viewer page";
    testsupport::LoopbackHTTPServer server(routesForFolder(html5()));
    ShownPage page(server.url("/index.html?card=0"));
    ASSERT_TRUE(page.ready());
    plat::Ref<plat::BitmapContext> shown = page.snapshot();
    ASSERT_TRUE(shown) << "no snapshot of card 1";
    plat::Ref<plat::BitmapContext> drawn = readPNG(path("original") / "0.png");
    ASSERT_TRUE(drawn);
    ASSERT_EQ(shown->width(), drawn->width());
    ASSERT_EQ(shown->height(), drawn->height());
    EXPECT_TRUE(testsupport::writePNG(shown.get(), path("html5-card1.png")));

    // Outside the texts, movies and video service: within 2 per channel.
    std::vector<plat::Rect> masked = exportscene::textRegions();
    for (const plat::Rect& r : exportscene::movieRegions()) masked.push_back(r);
    const uint8_t *a = static_cast<const uint8_t*>(shown->data()), *b = static_cast<const uint8_t*>(drawn->data());
    int largest = 0, worstX = -1, worstY = -1, apart = 0;
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    for (int y = 0; y < int(shown->height()); ++y)
        for (int x = 0; x < int(shown->width()); ++x) {
            if (inside(x, y, masked)) continue;
            int pixel = 0;
            for (int k = 0; k < 4; ++k) {
                const size_t at = size_t(y) * shown->bytesPerRow() + size_t(x) * 4 + size_t(k);
                pixel = std::max(pixel, std::abs(int(a[at]) - int(b[at])));
            }
            if (pixel > largest) largest = pixel, worstX = x, worstY = y;
            if (pixel <= 2) continue;
            ++apart;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    EXPECT_LE(largest, 2) << "outside the texts and movies: " << apart << " pixels more than 2 apart within (" << left
                          << ", " << top << ") to (" << right << ", " << bottom << "), the largest at (" << worstX
                          << ", " << worstY << ")";
    if (largest > 2) {
        plat::Ref<plat::BitmapContext> difference = testsupport::differenceBitmap(shown.get(), drawn.get());
        EXPECT_TRUE(difference && testsupport::writePNG(difference.get(), path("html5-card1-difference.png")));
    }

    // Inside them: the ink within 5 % and its bounds within 2 pixels.
    for (const plat::Rect& r : masked) {
        SCOPED_TRACE("the region at (" + std::to_string(r.origin.x) + ", " + std::to_string(r.origin.y) + ")");
        const Ink browser = inkOf(shown.get(), r), player = inkOf(drawn.get(), r);
        EXPECT_NEAR(browser.total, player.total, 0.05 * player.total);
        EXPECT_NEAR(browser.left, player.left, 2);
        EXPECT_NEAR(browser.top, player.top, 2);
        EXPECT_NEAR(browser.right, player.right, 2);
        EXPECT_NEAR(browser.bottom, player.bottom, 2);
    }
}

TEST_F(ExportHeadlineHTML5, CardTwoReportsWhatABrowserCannotShow)
{
    REQUIRE_EXPORT_TOOL();
    // The web element and the live video: each object's text, as the model gives it, in the
    // export's report of card 2.
    plat::Error error;
    plat::Ref<KXDocumentStoring> document = testsupport::openStackDocument(original_, &error);
    ASSERT_TRUE(document) << error.description();
    std::vector<std::string> expected;
    if (KXNode* card = document->stack()->quorChildAtIndex(1))
        for (const plat::Ref<KXNode>& object : card->quorChildren()) {
            const std::string text = object->HTML5UnsupportedFunctionalityDescription();
            if (!text.empty()) expected.push_back(text);
        }
    document->close();
    ASSERT_FALSE(expected.empty()) << "card 2's objects report nothing a browser cannot show";
    html5();
    ASSERT_TRUE(html5Run_.ok()) << html5Run_.describe("export_stack --html5");
    // The viewer lists them under the card.
    testsupport::LoopbackHTTPServer server(routesForFolder(html5()));
    ShownPage page(server.url("/index.html?card=1"));
    ASSERT_TRUE(page.ready());
    const std::string listed
        = page.evaluate("Array.from(document.querySelectorAll('#unsupported li')).map(l => l.textContent).join('\\n')");
    for (const std::string& text : expected)
        EXPECT_NE(listed.find(text), std::string::npos) << text << " in\n" << listed;
}
