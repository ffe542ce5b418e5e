// The product update check from end to end, as a user meets it: a program whose build is
// 512.3.7 asks a loopback server for the update list, the real alert shows the outcome on the
// screen, a click through the X server answers it, the download page goes to the address opener,
// and another process on the session bus hears the outcome. Runs inside a session bus of its own
// (dbus-run-session) and fails without one.
#include "../ui/UITestSupport.h"
#include "deckcore/app/KXAlertView.h"
#include "deckcore/app/KXUpdater.h"
#include "deckcore/text/KXNonOpaqueTextView.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/URLOpener.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/SpawnProgram.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestCertificate.h"
#include "updatewatch/RUpdater.h"
#include "updatewatch/Updatewatch.h"

#include <csignal>
#include <deque>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace {

using plat::Dictionary;
using plat::Value;

template <typename T> T* findView(plat::View* view, const std::function<bool(T*)>& matches)
{
    if (!view) return nullptr;
    if (T* found = plat::objectCast<T>(view); found && matches(found)) return found;
    for (const auto& subview : view->subviews())
        if (T* found = findView<T>(subview.get(), matches)) return found;
    return nullptr;
}

// Answers the alerts of the program's modal runs through the X server, one step an alert: once
// an alert's window is on the screen, its message is noted and its button of the step's title is
// clicked at its centre. A timer of the modal mode does it from inside the run.
class AlertAnswerer {
public:
    explicit AlertAnswerer(std::deque<std::string> buttons)
        : buttons_(std::move(buttons))
    {
        timer_ = plat::Timer::make(plat::Date::now(), 0.02, [this](plat::Timer*) { step(); });
        plat::RunLoop::main()->addTimer(timer_.get(), plat::ModalPanelRunLoopMode);
    }
    ~AlertAnswerer() { timer_->invalidate(); }
    AlertAnswerer(const AlertAnswerer&) = delete;
    AlertAnswerer& operator=(const AlertAnswerer&) = delete;

    // The messages of the alerts answered, in order.
    const std::vector<std::string>& messages() const { return messages_; }
    bool done() const { return buttons_.empty() && !plat::Application::shared()->modalWindow(); }
    // An alert had to be aborted.
    bool stuck() const { return stuck_; }

private:
    void step()
    {
        plat::Window* window = plat::Application::shared()->modalWindow();
        if (window != answered_) answered_ = nullptr;
        if (!window) {
            waited_ = 0;
            return;
        }
        // An alert that takes no answer (the click missed, or no button of the title) is
        // aborted after a generous while, so that the test fails instead of hanging.
        if (++waited_ > 1500) {
            stuck_ = true;
            waited_ = 0;
            plat::Application::shared()->abortModal();
            return;
        }
        if (answered_ || buttons_.empty()) return;
        // On the screen: mapped by the X server and its content shown there.
        GdkWindow* shown = quortest::gdkWindowOf(*window);
        if (!shown || !gdk_window_is_viewable(shown) || window->screenUpdateCount() == 0) return;
        auto* alertView = findView<KXAlertView>(window->contentView(), [](KXAlertView*) { return true; });
        const std::string title = buttons_.front();
        plat::Button* button = findView<plat::Button>(window->contentView(),
            [&](plat::Button* b) { return b->title() == title && !b->isHiddenOrHasHiddenAncestor(); });
        if (!alertView || !button) return;
        messages_.push_back(alertView->messageTextView()->string());
        buttons_.pop_front();
        answered_ = window;
        waited_ = 0;
        const plat::Rect bounds = button->bounds();
        const plat::Point centre(bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2);
        int x = 0, y = 0;
        quortest::rootPoint(window->convertBaseToScreen(button->convertPointToView(centre, nullptr)), x, y);
        Display* d = quortest::xDisplay();
        XTestFakeMotionEvent(d, -1, x, y, 0);
        XTestFakeButtonEvent(d, 1, True, 0);
        XTestFakeButtonEvent(d, 1, False, 0);
        XFlush(d);
    }

    std::deque<std::string> buttons_;
    std::vector<std::string> messages_;
    plat::Window* answered_ = nullptr;
    int waited_ = 0;
    bool stuck_ = false;
    plat::Ref<plat::Timer> timer_;
};

// bus_listener, started before the checks: every notification posted on the bus, as another
// program reads it.
class BusListener {
public:
    explicit BusListener(const std::filesystem::path& folder)
        : output_(folder / "posted.xml")
    {
        const auto ready = folder / "ready";
        pid_ = testsupport::spawnProgram({ QUOR_BUS_LISTENER, "--ready", ready.string() }, {}, output_.string());
        if (pid_ && !quortest::waitUntil([&] { return std::filesystem::exists(ready); })) stop();
    }
    ~BusListener() { stop(); }
    BusListener(const BusListener&) = delete;
    BusListener& operator=(const BusListener&) = delete;

    bool running() const { return pid_ > 0; }
    // The records printed so far (dictionaries of "name", "object" and "userInfo").
    std::vector<Value> records() const
    {
        std::ifstream file(output_, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        const std::string all = text.str();
        const std::string end = "</plist>";
        std::vector<Value> out;
        for (size_t start = 0, stop; (stop = all.find(end, start)) != std::string::npos; start = stop + end.size()) {
            const std::string one = all.substr(start, stop + end.size() - start);
            out.push_back(
                plat::PropertyList::readXML(std::span(reinterpret_cast<const uint8_t*>(one.data()), one.size())));
        }
        return out;
    }
    // The first record of the name about the object, or null.
    std::optional<Value> heard(const std::string& name, const std::string& object) const
    {
        for (const Value& record : records())
            if (record.isDictionary() && record.asDictionary()["name"] == Value(name)
                && record.asDictionary()["object"] == Value(object))
                return record;
        return std::nullopt;
    }

private:
    void stop()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

    std::filesystem::path output_;
    pid_t pid_ = 0;
};

class UpdateHeadline : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plat::DistributedNotificationCenter::defaultCenter().isConnectedToBus()) << "no session bus";
        ASSERT_FALSE(folder.path.empty());
        plat::setURLOpenerForTesting([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override
    {
        updater = nullptr;
        RUpdater::testHooks() = RUpdater::TestHooks {};
        plat::setURLOpenerForTesting({});
        plat::Bundle::setMainBundle(nullptr);
    }

    // The program's bundle: build 512.3.7, its update list at `listURL`.
    void useMainBundle(const std::string& name, const std::string& listURL)
    {
        const auto bundle = folder.path / name;
        std::filesystem::create_directories(bundle);
        const Value info = Value::dict({ { "CFBundleVersion", "512.3.7" }, { "KXUpdatesDownloadURL", listURL } });
        std::string xml;
        ASSERT_TRUE(plat::PropertyList::writeXML(info, xml));
        std::ofstream(bundle / "Info.plist") << xml;
        plat::Bundle::setMainBundle(plat::Bundle::bundleWithPath(bundle.string()));
    }

    testsupport::TemporaryFolder folder { "quor-update-headline" };
    std::vector<std::string> opened;
    plat::Ref<KXUpdater> updater;
};

TEST_F(UpdateHeadline, AManualCheckOffersTheNewerBuildAndOpensItsDownloadPage)
{
    BusListener listener(folder.path);
    ASSERT_TRUE(listener.running());
    const auto identity = testsupport::TestCertificate::make();
    const std::string authority = (folder.path / "authority.pem").string();
    ASSERT_TRUE(identity.writeCertificate(authority));

    struct Case {
        std::string name;
        bool tls;
        bool trusted;
    };
    for (const Case& row : std::initializer_list<Case> {
             { "http", false, false },
             { "https", true, true },
             { "https-untrusted", true, false },
         }) {
        SCOPED_TRACE(row.name);
        // The list names the server's own port: it is made once the server has its port.
        uint16_t port = 0;
        Value list;
        const auto server = testsupport::LoopbackHTTPServer::withRoutesForPort(
            [&](uint16_t serverPort) {
                port = serverPort;
                const std::string page = "https://127.0.0.1:" + std::to_string(port) + "/get?v=%@";
                list = Value::dict({ { "KXProductUpdates",
                    Value::dict({ { "KXDownloadPage", page }, { "A", Value::dict({ { "KXVersion", 513 } }) },
                        { "B", Value::dict({ { "KXVersion", 512 } }) } }) } });
                std::string body;
                EXPECT_TRUE(plat::PropertyList::writeXML(list, body));
                return std::map<std::string, testsupport::LoopbackHTTPServer::Route> { { "/list.plist",
                    { testsupport::LoopbackHTTPServer::ok(body, "text/xml") } } };
            },
            row.tls ? testsupport::tlsStreams(identity) : testsupport::LoopbackHTTPServer::StreamMaker {});
        ASSERT_TRUE(server->ready());
        RUpdater::testHooks() = RUpdater::TestHooks {};
        if (row.trusted) RUpdater::testHooks().certificateAuthorityFile = authority;
        useMainBundle(row.name, server->url("/list.plist"));
        opened.clear();
        updater = plat::make<KXUpdater>();
        const std::string id = updater->uniqueIdentifier();

        if (!row.tls || row.trusted) {
            AlertAnswerer answerer({ "Update Now" });
            updater->checkForUpdates();
            ASSERT_TRUE(quortest::runMainUntil([&] { return answerer.done() && !opened.empty(); }, 60));
            EXPECT_FALSE(answerer.stuck());
            EXPECT_EQ(answerer.messages(), std::vector<std::string> { "Quorvane update available" });
            EXPECT_EQ(
                opened, std::vector<std::string> { "https://127.0.0.1:" + std::to_string(port) + "/get?v=512.3.7" });
            // Another process heard the outcome, the list as served.
            std::optional<Value> completed;
            ASSERT_TRUE(quortest::waitUntil(
                [&] { return bool(completed = listener.heard(kCFUCheckForUpdatesCompletedNotificationName, id)); }));
            EXPECT_EQ(completed->asDictionary()["userInfo"], list);
            EXPECT_EQ(server->requests(), 1);
        } else {
            // The server's certificate is not trusted: the check fails, Retry checks again (the
            // server sees a second connection), and Cancel leaves it there.
            AlertAnswerer answerer({ "Retry", "Cancel" });
            updater->checkForUpdates();
            ASSERT_TRUE(quortest::runMainUntil([&] { return answerer.done(); }, 60));
            EXPECT_FALSE(answerer.stuck());
            EXPECT_EQ(
                answerer.messages(), (std::vector<std::string> { "Update search failed", "Update search failed" }));
            EXPECT_EQ(server->connections(), 2);
            EXPECT_EQ(server->requests(), 0);
            EXPECT_TRUE(opened.empty());
            ASSERT_TRUE(quortest::waitUntil(
                [&] { return bool(listener.heard(kCFUCheckForUpdatesFailedNotificationName, id)); }));
            EXPECT_FALSE(listener.heard(kCFUCheckForUpdatesCompletedNotificationName, id));
        }
        updater = nullptr;
    }
}

} // namespace
