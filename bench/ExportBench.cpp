// Exports of a generated stack of 200 cards of 640 × 480, each with ten objects (six shapes with a
// click action and a shadow, a text view, a shape button, a picture and a hidden oval), whose
// pictures share 55 media items of about 1.8 MB each (100 MB of noise pictures):
//
// - the exchange XML of every card, written to text and read back into element trees through
//   platform/xml (`KXXMLTextFromElement`, `KXXMLElementFromText`), against libxml2's tree API
//   doing the same directly (a document built node by node and dumped indented; the text parsed
//   and its tree walked into elements). Before timing, the texts are checked to be equal and both
//   read-backs to equal the written trees. Goal: at most 1.3×;
// - the tablet export of the stack (`KXiPadExporter`, written to a file): its time, the growth of
//   the peak resident set while it runs and the package's size. The peak is measured in a new
//   process of this program (started with --export-peak), which makes the stack, resets the
//   kernel's peak mark and exports once: a fork of this process could copy the media save
//   queue's lock while its thread holds it, and the child would wait on it for ever.
//
// Release build, run by hand: build-release/bench/export_bench. Files go to $QUOR_BENCH_DIR, else
// /dev/shm, else the temporary folder.
#include "RatioReporter.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXNavigationActions.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/document/KXiPadExporter.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/storage/KXZipWrapper.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/util/coding/KXXMLElementText.h"
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <random>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr size_t kCards = 200;
constexpr size_t kMediaItems = 55;
constexpr size_t kPictureWidth = 1024, kPictureHeight = 512; // about 2 MB of noise as PNG

std::string benchFolder()
{
    static const std::string folder = [] {
        std::string base = std::getenv("QUOR_BENCH_DIR") ? std::getenv("QUOR_BENCH_DIR")
            : fs::is_directory("/dev/shm")               ? "/dev/shm"
                                                         : fs::temp_directory_path().string();
        std::string path = base + "/quor-export-bench-" + std::to_string(::getpid());
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

// MARK: The generated stack

plat::Data noisePNG(std::mt19937& random)
{
    auto bitmap = plat::BitmapContext::create(
        nullptr, kPictureWidth, kPictureHeight, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    auto* bytes = static_cast<uint8_t*>(bitmap->data());
    for (size_t y = 0; y < kPictureHeight; ++y) {
        uint8_t* row = bytes + y * bitmap->bytesPerRow();
        for (size_t x = 0; x < kPictureWidth * 4; ++x) row[x] = (x % 4 == 3) ? 255 : uint8_t(random());
    }
    return bitmap->createImage()->encode(plat::ImageFileType::PNG);
}

void place(plat::Object* object, plat::Rect frame)
{
    if (auto* geometry = plat::query<KXMutableGeometryAttributes>(object)) {
        geometry->setSize(frame.size);
        geometry->setAffineTransform(plat::transformMakeTranslation(frame.origin.x, frame.origin.y));
    }
}

plat::Ref<KXColor> solid(double r, double g, double b)
{
    auto fill = plat::make<KXColor>();
    fill->setSolid(true);
    fill->setStartColor(plat::Color::createDeviceRGB(r, g, b, 1));
    return fill;
}

struct Generated {
    plat::Ref<KXDocumentStoring> document;
    std::vector<plat::Ref<KXNewMedia>> media; // kept until the document goes
    size_t mediaBytes = 0;
};

Generated& generated()
{
    static Generated made = [] {
        Generated g;
        g.document = plat::make<KXDocumentStoring>();
        g.document->setFileType(KXDocumentType);
        g.document->undoManager()->disableUndoRegistration();
        KXStack* stack = g.document->stack();
        stack->setQuorCardSize({ 640, 480 });
        std::mt19937 random(7);
        for (size_t i = 0; i < kMediaItems; ++i) {
            plat::Data png = noisePNG(random);
            g.mediaBytes += png.size();
            g.media.push_back(KXNewMedia::initWithDataNameType(png, "Noise " + std::to_string(i) + ".png", "png"));
        }
        for (size_t c = 0; c < kCards; ++c) {
            plat::Ref<KXCard> card = c == 0 ? plat::Ref<KXCard>(plat::objectCast<KXCard>(stack->quorChildAtIndex(0)))
                                            : KXUserObject::defaultObject<KXCard>();
            if (c > 0) stack->addChild(card.get());
            card->setTitle("Card " + std::to_string(c + 1));
            for (int s = 0; s < 6; ++s) {
                const plat::Rect frame { 20.0 + 100 * s, 20.0 + 10 * (c % 7), 80, 60 };
                auto path = s % 2 ? plat::BezierPath::bezierPathWithOvalInRect({ { 0, 0 }, frame.size })
                                  : plat::BezierPath::bezierPathWithRect({ { 0, 0 }, frame.size });
                auto shape = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(path.get(), frame.origin);
                shape->setName("Shape " + std::to_string(s));
                shape->setComments("Shape " + std::to_string(s) + " of card " + std::to_string(c + 1));
                shape->setBackgroundGraphics(solid(0.1 * s, 0.5, 1 - 0.1 * s).get());
                shape->setQuorShadowEnabled(true);
                shape->setQuorShadowOffset(plat::Size(4, -4));
                shape->setQuorShadowBlurRadius(3);
                shape->actor()->addQuorActionForEvent(plat::make<KXNextCardAction>().get(), KXActionEvent::click());
                card->addChild(shape.get());
            }
            auto text = KXSystemTextView::defaultObject();
            text->setRotatableText(false);
            place(text.get(), { 20, 120, 300, 40 });
            text->setQuorText(*plat::MutableAttributedString::createWithUTF8("Text of card " + std::to_string(c + 1),
                { { plat::FontAttributeName, plat::Font::createWithName("DejaVuSans", 16) } }));
            card->addChild(text.get());
            auto button = KXUserObject::defaultObject<KXButtonObject>();
            button->setName("Button");
            button->setTitle("Next");
            place(button.get(), { 340, 120, 120, 32 });
            button->actor()->addQuorActionForEvent(plat::make<KXNextCardAction>().get(), KXActionEvent::click());
            card->addChild(button.get());
            auto picture = KXImageObject::initWithMedia(g.media[c % kMediaItems].get());
            picture->setName("Picture");
            place(picture.get(), { 20, 180, 256, 128 });
            card->addChild(picture.get());
            auto hidden = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(
                plat::BezierPath::bezierPathWithOvalInRect({ 0, 0, 40, 40 }).get(), { 500, 400 });
            hidden->setName("Hidden");
            hidden->setHidden(true);
            card->addChild(hidden.get());
        }
        return g;
    }();
    return made;
}

// The exchange elements of every card, as the tablet export writes them (in one export context).
const std::vector<KXXMLElement>& cardElements()
{
    static const std::vector<KXXMLElement> elements = [] {
        std::vector<KXXMLElement> all;
        KXDocumentStoring* document = generated().document.get();
        auto context = plat::make<KXiPadExportContext>();
        context->setDocument(document);
        for (const plat::Ref<KXNode>& card : document->stack()->quorChildren())
            if (auto* user = plat::objectCast<KXCard>(card.get()))
                all.push_back(user->XMLElementRepresentationInContext(context.get()));
        return all;
    }();
    return elements;
}

// MARK: libxml2's tree API, directly

xmlNodePtr treeNode(const KXXMLElement& element)
{
    xmlNodePtr node = xmlNewNode(nullptr, BAD_CAST element.name.c_str());
    for (const auto& [key, value] : element.attributes) xmlNewProp(node, BAD_CAST key.c_str(), BAD_CAST value.c_str());
    if (!element.text.empty()) xmlNodeAddContent(node, BAD_CAST element.text.c_str());
    for (const KXXMLElement& child : element.children) xmlAddChild(node, treeNode(child));
    return node;
}

std::string libxml2Text(const KXXMLElement& element)
{
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlDocSetRootElement(doc, treeNode(element));
    xmlChar* bytes = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc, &bytes, &size, "UTF-8", 1);
    std::string text(reinterpret_cast<const char*>(bytes), size_t(size));
    xmlFree(bytes);
    xmlFreeDoc(doc);
    return text;
}

KXXMLElement elementOfNode(xmlNodePtr node)
{
    KXXMLElement element { reinterpret_cast<const char*>(node->name), {}, {} };
    for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next) {
        xmlChar* value = xmlNodeListGetString(node->doc, attribute->children, 1);
        element.attributes.emplace_back(
            reinterpret_cast<const char*>(attribute->name), value ? reinterpret_cast<const char*>(value) : "");
        xmlFree(value);
    }
    for (xmlNodePtr child = node->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            element.children.push_back(elementOfNode(child));
        else if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
            element.text += reinterpret_cast<const char*>(child->content);
    }
    // Whitespace between child elements is the indentation, not text.
    if (!element.children.empty() && element.text.find_first_not_of(" \t\r\n") == std::string::npos)
        element.text.clear();
    return element;
}

std::optional<KXXMLElement> libxml2Read(const std::string& text)
{
    xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!doc) return std::nullopt;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    std::optional<KXXMLElement> element = root ? std::optional<KXXMLElement>(elementOfNode(root)) : std::nullopt;
    xmlFreeDoc(doc);
    return element;
}

bool sameElement(const KXXMLElement& a, const KXXMLElement& b)
{
    if (a.name != b.name || a.attributes != b.attributes || a.text != b.text || a.children.size() != b.children.size())
        return false;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (!sameElement(a.children[i], b.children[i])) return false;
    return true;
}

// Why the two sides would not do the same work, or empty.
std::string equalWorkProblem()
{
    static const std::string problem = [] {
        const std::vector<KXXMLElement>& elements = cardElements();
        if (elements.size() != kCards) return std::string("the stack did not write one element per card");
        for (size_t i = 0; i < elements.size(); ++i) {
            const std::string ours = KXXMLTextFromElement(elements[i]), theirs = libxml2Text(elements[i]);
            if (ours != theirs) {
                const size_t at
                    = std::mismatch(ours.begin(), ours.end(), theirs.begin(), theirs.end()).first - ours.begin();
                return "card " + std::to_string(i + 1) + ": the texts differ at byte " + std::to_string(at) + " (ours "
                    + std::to_string(ours.size()) + " bytes, libxml2's " + std::to_string(theirs.size()) + ")";
            }
            std::optional<KXXMLElement> back = KXXMLElementFromText(ours), theirsBack = libxml2Read(theirs);
            if (!back || !sameElement(*back, elements[i]))
                return "card " + std::to_string(i + 1) + ": our reading does not give the written tree";
            if (!theirsBack || !sameElement(*theirsBack, elements[i]))
                return "card " + std::to_string(i + 1) + ": libxml2's reading does not give the written tree";
        }
        return std::string();
    }();
    return problem;
}

// Each card's element written as text and read back, by one side's writer and reader.
template <class Write, class Read> void writeAndReadEveryCard(benchmark::State& state, Write write, Read read)
{
    if (!equalWorkProblem().empty()) {
        state.SkipWithError(equalWorkProblem().c_str());
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const KXXMLElement& element : cardElements()) {
            const std::string text = write(element);
            bytes += text.size();
            std::optional<KXXMLElement> back = read(text);
            benchmark::DoNotOptimize(back);
        }
    }
    state.counters["text_KiB"] = double(bytes) / 1024;
}

void BM_ExchangeXMLOurs(benchmark::State& state)
{
    writeAndReadEveryCard(
        state, [](const KXXMLElement& e) { return KXXMLTextFromElement(e); },
        [](const std::string& text) { return KXXMLElementFromText(text); });
}

void BM_ExchangeXMLLibxml2Tree(benchmark::State& state) { writeAndReadEveryCard(state, libxml2Text, libxml2Read); }

// MARK: The tablet export

// One export of the generated stack into `path`; false when it fails.
bool exportTablet(const std::string& path)
{
    plat::AutoreleasePool pool;
    auto exporter = plat::make<KXiPadExporter>();
    plat::Ref<KXZipWrapper> package = exporter->fileWrapperForDocument(generated().document.get());
    return package && package->writeToFile(path, true, false);
}

constexpr const char* kExportPeakOption = "--export-peak";

// The resident set now (VmRSS), -1 when it cannot be read.
long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The process started with kExportPeakOption: makes the stack, then prints how far one export
// raises the resident set above what it was before it.
int exportPeakMain()
{
    plat::AutoreleasePool pool;
    generated();
    // Writing 5 to clear_refs resets the peak mark to the present resident set; where it cannot
    // be reset, the growth is measured from the peak so far.
    const bool reset = bool(std::ofstream("/proc/self/clear_refs") << "5");
    const long before = reset ? residentKiB() : bench::highWaterMarkKiB();
    const bool written = exportTablet(benchFolder() + "/Peak.tablet");
    const long peak = bench::highWaterMarkKiB();
    std::printf("%ld\n", written && before >= 0 && peak >= 0 ? peak - before : -1);
    std::fflush(stdout);
    generated().document->close();
    std::error_code ignored;
    fs::remove_all(benchFolder(), ignored);
    return written ? 0 : 1;
}

// The growth of the peak resident set during one export, in a new process of this program; -1
// when it cannot be measured.
long exportPeakGrowthKiBInNewProcess()
{
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string self = "/proc/self/exe", option = kExportPeakOption;
    char* argv[] = { self.data(), option.data(), nullptr };
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string output;
    if (rc == 0) {
        char buffer[256];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, size_t(n));
    }
    ::close(fds[0]);
    if (rc != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::strtol(output.c_str(), nullptr, 10);
}

void BM_TabletExport(benchmark::State& state)
{
    const std::string path = benchFolder() + "/Generated.tablet";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool written = exportTablet(path);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!written) {
            state.SkipWithError("the tablet export failed");
            return;
        }
    }
    std::error_code ignored;
    state.counters["package_MB"] = double(fs::file_size(path, ignored)) / 1e6;
    state.counters["media_MB"] = double(generated().mediaBytes) / 1e6;
    state.counters["peak_growth_MB"] = double(exportPeakGrowthKiBInNewProcess()) / 1024;
}

BENCHMARK(BM_ExchangeXMLOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExchangeXMLLibxml2Tree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TabletExport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == kExportPeakOption) return exportPeakMain();
    plat::AutoreleasePool pool;
    const auto start = std::chrono::steady_clock::now();
    generated();
    cardElements();
    std::printf("generated %zu cards with %.1f MB of media in %.1f s\n", kCards, double(generated().mediaBytes) / 1e6,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!equalWorkProblem().empty()) std::printf("exchange XML: %s\n", equalWorkProblem().c_str());
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 5)) return 1;
    reporter.printRatio(
        "exchange XML, ours over libxml2's tree API", "BM_ExchangeXMLOurs", "BM_ExchangeXMLLibxml2Tree", 1.3);
    generated().document->close();
    std::error_code ignored;
    if (!std::getenv("QUOR_BENCH_KEEP")) fs::remove_all(benchFolder(), ignored);
    return 0;
}
