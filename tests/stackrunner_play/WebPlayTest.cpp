// Web content, a video service and a quiz as a user meets them in the built program (xfwm4,
// XTest, the session bus of dbus-run-session, a loopback HTTP server): the stack
// `make_demo_stack --web` writes, played by its path.
//
// Card 1: the web element's area equals WebKitGTK's own picture of the element's code (wrapped as
// the element wraps it) at its size, and the video-service object's area, once its embed page
// has loaded and its snapshot has been taken (not before 1.5 s after the page was served), equals
// WebKitGTK's own picture of that page; both within 2 a channel, the rest of the card white. A
// click on the page's button runs the page's script, which recolours the box in place; the colour
// stays once the element is no longer active. A click on the page's link hands the link to the
// default application for http (a desktop entry of the test's XDG folders that writes its
// arguments to a file) and leaves the page as it was.
//
// Another program's "go-to-next-card" action, sent over the session bus with gdbus, shows card 2,
// whose right-answer button is clicked; quitting writes the answer into the results file beside
// the stack: UTF-16 with a byte-order mark, one line, ending "\t1\t1\n".
#include "PlayTestSupport.h"
#include "tests/support/LoopbackHTTPServer.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <webkit2/webkit2.h>

namespace {

using namespace playtest;
using demostack::Frame;
using Clock = std::chrono::steady_clock;

constexpr CardSize kWebCard { demostack::kWebCardWidth, demostack::kWebCardHeight };
constexpr const char* kEmbedPath = "/embed/abc123";
// The embed page the server gives for the video: flat colours only, so that two engines' pictures
// of it agree to the pixel.
constexpr const char* kEmbedPage = "<!DOCTYPE html><html><head><style>"
                                   "html,body{margin:0;height:100%;background:rgb(20,20,20)}"
                                   "#screen{position:absolute;left:30px;top:30px;width:365px;height:240px;"
                                   "background:rgb(60,110,170)}"
                                   "#bar{position:absolute;left:30px;top:295px;width:365px;height:30px;"
                                   "background:rgb(200,40,40)}</style></head>"
                                   "<body><div id=\"screen\"></div><div id=\"bar\"></div></body></html>";
// The bus name and object path of the program's application actions: its bundle identifier.
constexpr const char* kBusName = "com.velmora.quorvane.stackrunner";
constexpr const char* kObjectPath = "/com/velmora/quorvane/stackrunner";
// The key of the program's settings naming the video service's host.
constexpr const char* kServiceHostKey = "KXYouTubeEmbedHost";

// The pixels of `r` of a picture.
Pixels part(const Pixels& pixels, Frame r)
{
    Pixels out;
    out.width = int(r.width);
    out.height = int(r.height);
    for (int y = int(r.y); y < int(r.y + r.height); ++y)
        for (int x = int(r.x); x < int(r.x + r.width); ++x)
            out.rgb.push_back(x >= 0 && y >= 0 && x < pixels.width && y < pixels.height ? pixels.at(x, y) : 0);
    return out;
}

// `pixels` with the rectangles blacked out.
Pixels without(Pixels pixels, const std::vector<Frame>& rects)
{
    for (const Frame& r : rects)
        for (int y = std::max(0, int(r.y)); y < std::min(pixels.height, int(std::ceil(r.y + r.height))); ++y)
            for (int x = std::max(0, int(r.x)); x < std::min(pixels.width, int(std::ceil(r.x + r.width))); ++x)
                pixels.rgb[size_t(y) * size_t(pixels.width) + size_t(x)] = 0;
    return pixels;
}

Pixels filled(int width, int height, uint32_t rgb)
{
    Pixels out;
    out.width = width;
    out.height = height;
    out.rgb.assign(size_t(width) * size_t(height), rgb);
    return out;
}

uint32_t packed(const int (&rgb)[3]) { return uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]); }

bool near(uint32_t a, uint32_t b)
{
    for (int shift : { 0, 8, 16 })
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > kTolerance) return false;
    return true;
}

// MARK: WebKitGTK's own pictures

// A web view of WebKitGTK in a window never shown, with website data that stays in memory: the
// yardstick of what the program shows of a page.
class ReferenceWebView {
public:
    ReferenceWebView(int width, int height)
    {
        data_ = webkit_website_data_manager_new_ephemeral();
        context_ = webkit_web_context_new_with_website_data_manager(data_);
        view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_));
        window_ = gtk_offscreen_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
        gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show_all(window_);
        g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
            if (event == WEBKIT_LOAD_FINISHED) static_cast<ReferenceWebView*>(self)->loaded_ = true;
        }),
            this);
    }
    ReferenceWebView(const ReferenceWebView&) = delete;
    ReferenceWebView& operator=(const ReferenceWebView&) = delete;
    ~ReferenceWebView()
    {
        gtk_widget_destroy(window_);
        g_object_unref(context_);
        g_object_unref(data_);
    }

    bool loadHTML(const std::string& html)
    {
        loaded_ = false;
        webkit_web_view_load_html(view_, html.c_str(), nullptr);
        return quortest::runUntil([&] { return loaded_; }, 60);
    }
    bool loadURL(const std::string& url)
    {
        loaded_ = false;
        webkit_web_view_load_uri(view_, url.c_str());
        return quortest::runUntil([&] { return loaded_; }, 60);
    }
    bool run(const char* script)
    {
        bool done = false;
        webkit_web_view_evaluate_javascript(
            view_, script, -1, nullptr, nullptr, nullptr,
            +[](GObject* view, GAsyncResult* result, gpointer done) {
                GError* error = nullptr;
                if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
                    g_object_unref(value);
                if (error) g_error_free(error);
                *static_cast<bool*>(done) = true;
            },
            &done);
        return quortest::runUntil([&] { return done; }, 60);
    }

    // The visible page; empty when WebKit gave none.
    Pixels snapshot()
    {
        struct Taken {
            bool done = false;
            cairo_surface_t* surface = nullptr;
        } taken;
        webkit_web_view_get_snapshot(
            view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            +[](GObject* view, GAsyncResult* result, gpointer state) {
                auto* taken = static_cast<Taken*>(state);
                taken->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
                taken->done = true;
            },
            &taken);
        quortest::runUntil([&] { return taken.done; }, 60);
        Pixels out;
        if (!taken.surface) return out;
        cairo_surface_flush(taken.surface);
        if (cairo_image_surface_get_format(taken.surface) == CAIRO_FORMAT_ARGB32
            || cairo_image_surface_get_format(taken.surface) == CAIRO_FORMAT_RGB24) {
            out.width = cairo_image_surface_get_width(taken.surface);
            out.height = cairo_image_surface_get_height(taken.surface);
            const int stride = cairo_image_surface_get_stride(taken.surface);
            const unsigned char* data = cairo_image_surface_get_data(taken.surface);
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x)
                    out.rgb.push_back(
                        *reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride) + size_t(x) * 4)
                        & 0xFFFFFF);
        }
        cairo_surface_destroy(taken.surface);
        return out;
    }

private:
    WebKitWebsiteDataManager* data_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    WebKitWebView* view_ = nullptr;
    GtkWidget* window_ = nullptr;
    bool loaded_ = false;
};

// The element's code as the element hands it to the engine.
std::string wrappedElementCode() { return std::string("<HTML><BODY>") + demostack::kWebElementCode + "</BODY></HTML>"; }

// When the server first gave a page, looked at every millisecond from a thread of its own, so
// that the moment is known however long the test's own steps take meanwhile.
class FirstServed {
public:
    FirstServed(const testsupport::LoopbackHTTPServer& server, const std::string& target)
        : watcher_([this, &server, before = server.requestsFor(target), target] {
            while (!stop_.load()) {
                if (server.requestsFor(target) > before) {
                    served_.store(Clock::now().time_since_epoch().count());
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        })
    {
    }
    FirstServed(const FirstServed&) = delete;
    FirstServed& operator=(const FirstServed&) = delete;
    ~FirstServed()
    {
        stop_.store(true);
        watcher_.join();
    }

    std::optional<Clock::time_point> when() const
    {
        const Clock::rep served = served_.load();
        if (served == 0) return std::nullopt;
        return Clock::time_point(Clock::duration(served));
    }

private:
    std::atomic<bool> stop_ { false };
    std::atomic<Clock::rep> served_ { 0 };
    std::thread watcher_;
};

// MARK: The fixture

class WebPlay : public PlayFixture {
protected:
    fs::path stack() const { return folder.path / "Web.stack"; }
    fs::path followedLinks() const { return folder.path / "followed-links.txt"; }

    // The default application for http and https of the program's XDG folders: a desktop entry
    // whose program writes the URLs it is given into followedLinks().
    void installLinkRecorder()
    {
        const fs::path script = folder.path / "record-link";
        {
            std::ofstream out(script);
            out << "#!/bin/sh\nfor url in \"$@\"; do printf '%s\\n' \"$url\" >> '" << followedLinks().string()
                << "'; done\n";
        }
        fs::permissions(script, fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(data() / "applications");
        {
            std::ofstream out(data() / "applications/quor-link-recorder.desktop");
            out << "[Desktop Entry]\nType=Application\nName=Link Recorder\nExec=" << script.string()
                << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n";
        }
        std::ofstream out(config() / "mimeapps.list");
        out << "[Default Applications]\nx-scheme-handler/http=quor-link-recorder.desktop\n"
               "x-scheme-handler/https=quor-link-recorder.desktop\n";
    }

    // The program's settings: the video service's host is the server's.
    void setServiceHost(const std::string& host)
    {
        std::ofstream out(config() / "com.velmora.quorvane.stackrunner.plist");
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>" << kServiceHostKey
            << "</key>\n\t<string>" << host << "</string>\n</dict>\n</plist>\n";
    }

    Pixels elementShown(::Window window) { return part(cardShown(window, kWebCard), demostack::kWebElementFrame); }
    Pixels videoShown(::Window window) { return part(cardShown(window, kWebCard), demostack::kVideoServiceFrame); }

    // The page's pixel at the middle of `f` (page coordinates) as the window shows it.
    uint32_t pagePixel(::Window window, Frame f)
    {
        const CardArea area = cardAreaOf(window, kWebCard);
        const Frame e = demostack::kWebElementFrame;
        const Pixels p = grab(window, area.x + int(e.x + f.midX()), area.y + int(e.y + f.midY()), 1, 1);
        return p.rgb.size() == 1 ? p.rgb[0] : 0;
    }

    void clickPage(::Window window, Frame f)
    {
        const Frame e = demostack::kWebElementFrame;
        clickCard(window, e.x + f.midX(), e.y + f.midY(), kWebCard);
    }

    // Waits until `shown()` equals `expected` within kTolerance; answers the last difference.
    static int waitForEqual(const std::function<Pixels()>& shown, const Pixels& expected, double seconds = 60)
    {
        int difference = 256;
        quortest::runUntil(
            [&] {
                difference = quortest::largestDifference(shown(), expected);
                return difference <= kTolerance;
            },
            seconds);
        return difference;
    }
};

// The results file's text: UTF-16 with a byte-order mark, read back as UTF-8; nothing when the
// file is not that.
std::optional<std::string> readUTF16(const fs::path& path)
{
    const std::string bytes = readFile(path);
    if (bytes.size() < 2 || bytes.size() % 2) return std::nullopt;
    const bool little = uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE;
    const bool big = uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF;
    if (!little && !big) return std::nullopt;
    gsize written = 0;
    GError* error = nullptr;
    gchar* text = g_convert(bytes.data() + 2, gssize(bytes.size() - 2), "UTF-8", little ? "UTF-16LE" : "UTF-16BE",
        nullptr, &written, &error);
    if (error) g_error_free(error);
    if (!text) return std::nullopt;
    std::string out(text, written);
    g_free(text);
    return out;
}

TEST_F(WebPlay, WebElementVideoServiceBusNavigationAndQuizWorkInThePlayer)
{
    using namespace demostack;
    testsupport::LoopbackHTTPServer server(
        { { kEmbedPath, { testsupport::LoopbackHTTPServer::ok(kEmbedPage, "text/html") } } });
    ASSERT_NE(server.port(), 0);
    ASSERT_TRUE(makeDemoStack({ "--web" }, stack(), folder.path)) << readFile(folder.path / "make_demo_stack.txt");

    // The yardsticks: the element's page as it starts and once its script has run, the embed
    // page.
    Pixels elementPage, recolouredPage, embedPage;
    {
        ReferenceWebView element(int(kWebElementFrame.width), int(kWebElementFrame.height));
        ASSERT_TRUE(element.loadHTML(wrappedElementCode()));
        elementPage = element.snapshot();
        ASSERT_TRUE(element.run("recolour()"));
        recolouredPage = element.snapshot();
        ReferenceWebView embed(int(kVideoServiceFrame.width), int(kVideoServiceFrame.height));
        ASSERT_TRUE(embed.loadURL(server.url(kEmbedPath)));
        embedPage = embed.snapshot();
    }
    ASSERT_EQ(elementPage.width, int(kWebElementFrame.width));
    ASSERT_EQ(elementPage.height, int(kWebElementFrame.height));
    ASSERT_EQ(embedPage.width, int(kVideoServiceFrame.width));
    ASSERT_EQ(embedPage.height, int(kVideoServiceFrame.height));
    ASSERT_TRUE(near(elementPage.at(int(kPageBoxFrame.midX()), int(kPageBoxFrame.midY())), packed(kPageBoxColor)));
    ASSERT_TRUE(
        near(recolouredPage.at(int(kPageBoxFrame.midX()), int(kPageBoxFrame.midY())), packed(kPageRecolouredBoxColor)));

    installLinkRecorder();
    setServiceHost("127.0.0.1:" + std::to_string(server.port()));
    const FirstServed embedServed(server, kEmbedPath);

    Child program;
    ASSERT_TRUE(startProgram(program, { stack().string() }));
    const ::Window window = waitForPlayerWindow(program);
    ASSERT_NE(window, 0u) << "no player window; the program said:\n" << readFile(output());
    ASSERT_TRUE(bringForward(window));

    // (1) The element shows its page; the card around the objects is white.
    int difference = waitForEqual([&] { return elementShown(window); }, elementPage);
    ASSERT_LE(difference, kTolerance) << "the web element's page; the program said:\n" << readFile(output());
    const Pixels white = filled(int(kWebCardWidth), int(kWebCardHeight), 0xFFFFFF);
    EXPECT_LE(
        quortest::largestDifference(without(cardShown(window, kWebCard), { kWebElementFrame, kVideoServiceFrame }),
            without(white, { kWebElementFrame, kVideoServiceFrame })),
        kTolerance)
        << "the card around the objects";

    // (2) The video service's embed page, served by the server, then shown as its snapshot.
    std::optional<Clock::time_point> served;
    bool equal = false;
    quortest::runUntil(
        [&] {
            served = embedServed.when();
            equal = quortest::largestDifference(videoShown(window), embedPage) <= kTolerance;
            return served && equal;
        },
        90);
    const Clock::time_point shown = Clock::now();
    ASSERT_TRUE(served) << "the embed page was never asked for (the server saw: " <<
        [&] {
            std::string seen;
            for (const auto& request : server.requestsSeen()) seen += " " + request.method + " " + request.target;
            return seen;
        }() << "); the program said:\n"
                        << readFile(output());
    ASSERT_TRUE(equal) << "the video service's area: largest difference "
                       << quortest::largestDifference(videoShown(window), embedPage) << "; the program said:\n"
                       << readFile(output());
    // The snapshot is taken 1.5 s after the page has loaded, which is after it was served.
    EXPECT_GE(std::chrono::duration<double>(shown - *served).count(), 1.4);

    // (3) The page's button recolours the box in place, and the colour stays once the element is
    // no longer active (a click on the bare card), refreshed once a second.
    clickPage(window, kPageButtonFrame);
    EXPECT_TRUE(
        quortest::runUntil([&] { return near(pagePixel(window, kPageBoxFrame), packed(kPageRecolouredBoxColor)); }, 30))
        << "the box after the button's click; the program said:\n"
        << readFile(output());
    clickCard(window, 20, kWebCardHeight - 20, kWebCard);
    std::optional<Clock::time_point> since;
    bool kept = quortest::runUntil(
        [&] {
            if (!near(pagePixel(window, kPageBoxFrame), packed(kPageRecolouredBoxColor))) return false;
            if (!since) since = Clock::now();
            return Clock::now() - *since >= std::chrono::seconds(3);
        },
        30);
    EXPECT_TRUE(kept) << "the recoloured box after the element's deactivation";

    // (4) The link goes to the default application for http; the page stays as it was.
    clickPage(window, kPageLinkFrame);
    EXPECT_TRUE(quortest::runUntil(
        [&] {
            return fs::exists(followedLinks()) && readFile(followedLinks()).find(kPageLinkURL) != std::string::npos;
        },
        30))
        << (fs::exists(followedLinks()) ? "the recorder got \"" + readFile(followedLinks()) + "\"" : "nothing recorded")
        << "; the program said:\n"
        << readFile(output());
    clickCard(window, 20, kWebCardHeight - 20, kWebCard);
    difference = waitForEqual([&] { return elementShown(window); }, recolouredPage, 30);
    EXPECT_LE(difference, kTolerance) << "the page after the link's click";

    // (5) Another program goes to the next card through the application's actions on the bus.
    Child gdbus;
    gchar* gdbusPath = g_find_program_in_path("gdbus");
    ASSERT_TRUE(gdbusPath);
    const std::string gdbusProgram = gdbusPath;
    g_free(gdbusPath);
    ASSERT_TRUE(
        gdbus.start({ gdbusProgram, "call", "--session", "--dest", kBusName, "--object-path", kObjectPath, "--method",
                        "org.freedesktop.Application.ActivateAction", "go-to-next-card", "[]", "{}" },
            {}, folder.path / "gdbus.txt"));
    EXPECT_EQ(gdbus.waitExit(60), 0) << readFile(folder.path / "gdbus.txt");
    auto cardTwo = [] {
        auto bitmap = plat::BitmapContext::create(nullptr, size_t(kWebCardWidth), size_t(kWebCardHeight), 8, 0,
            plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
        bitmap->setRGBFillColor(1, 1, 1, 1);
        bitmap->fillRect({ 0, 0, kWebCardWidth, kWebCardHeight });
        bitmap->setRGBFillColor(kQuizMarkColor[0], kQuizMarkColor[1], kQuizMarkColor[2], 1);
        // Rows of the bitmap's user space go up; the card's go down.
        bitmap->fillRect({ kQuizMarkFrame.x, kWebCardHeight - kQuizMarkFrame.y - kQuizMarkFrame.height,
            kQuizMarkFrame.width, kQuizMarkFrame.height });
        return quortest::pixelsOf(*bitmap);
    }();
    // The push buttons, which the toolkit's theme draws, with a margin for their shadows.
    std::vector<Frame> buttons { kQuizAnsweredFrame };
    for (const Frame& b : kQuizButtonFrames) buttons.push_back({ b.x - 4, b.y - 4, b.width + 8, b.height + 8 });
    difference
        = waitForEqual([&] { return without(cardShown(window, kWebCard), buttons); }, without(cardTwo, buttons), 30);
    ASSERT_LE(difference, kTolerance) << "card 2 after the bus's go-to-next-card; the program said:\n"
                                      << readFile(output());

    // (6) The right answer, then quitting: the answer goes into the results file beside the stack.
    clickCard(window, kQuizButtonFrames[0].midX(), kQuizButtonFrames[0].midY(), kWebCard);
    // The button shows its mark once the answer is recorded.
    EXPECT_TRUE(quortest::runUntil(
        [&] {
            const CardArea area = cardAreaOf(window, kWebCard);
            const Pixels p
                = grab(window, area.x + int(kQuizAnsweredFrame.midX()), area.y + int(kQuizAnsweredFrame.midY()), 1, 1);
            const int answered[3] = { int(std::lround(kQuizAnsweredColor[0] * 255)),
                int(std::lround(kQuizAnsweredColor[1] * 255)), int(std::lround(kQuizAnsweredColor[2] * 255)) };
            return p.rgb.size() == 1 && near(p.rgb[0], packed(answered));
        },
        30))
        << "the answer's mark; the program said:\n"
        << readFile(output());
    typeKeyWith(XK_q, { XK_Super_L });
    const std::optional<int> status = program.waitExit(kEndSeconds);
    ASSERT_TRUE(status) << "the program did not end on Command-Q";
    EXPECT_EQ(*status, 0) << readFile(output());
    EXPECT_FALSE(hasSanitizerReport(readFile(output()))) << readFile(output());

    const fs::path results = folder.path / kTestResultsName;
    ASSERT_TRUE(fs::exists(results)) << "no results file; the program said:\n" << readFile(output());
    const std::optional<std::string> text = readUTF16(results);
    ASSERT_TRUE(text) << "the results file is not UTF-16 with a byte-order mark";
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), 1) << *text;
    EXPECT_EQ(text->rfind("Web\t\t", 0), 0u) << *text; // the stack's name, no user name
    const std::string ending = "\t1\t1\n";
    EXPECT_TRUE(
        text->size() >= ending.size() && text->compare(text->size() - ending.size(), ending.size(), ending) == 0)
        << *text;
}

} // namespace
