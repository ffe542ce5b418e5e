#include "platform/ui/Application.h"

#include "ApplicationProbe.h"
#include "UITestSupport.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/Exception.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/WindowController.h"
#include "tests/support/TemporaryFolder.h"

#include <fstream>
#include <functional>
#include <stdexcept>

using namespace plat;
using namespace quortest;

namespace {

// Adds no behaviour: its registered name is all that tells it from a plain application when an
// Info.plist asks for it.
class TestApplication : public Application {
    QUOR_OBJECT(TestApplication, Application)
};

// A document read from any file that exists.
class FileDocument : public Document {
    QUOR_OBJECT(FileDocument, Document)
public:
    // Cleared by the validation checks to show that a document's refusal overrides its having the
    // method.
    bool allowsCommands = true;
    // Empty because target lookup only needs the selector to be registered, not the command to do
    // anything.
    void documentCommand(Object*) { }
    bool readFromURL(const std::string& path, const std::string&, Error* error) override
    {
        // The contents are not read, so a file holding just "x" opens, while a missing path takes
        // the error branch that surfaces as "presented 4".
        if (std::filesystem::exists(path)) return true;
        setError(error, Error(CocoaErrorDomain, FileNoSuchFileError, "No file at " + path));
        return false;
    }
    bool validateUserInterfaceItem(const Sel&) override { return allowsCommands; }
};

// The shared document controller of the tests: records what launching asks of it.
class RecordingDocuments : public DocumentController {
    QUOR_OBJECT(RecordingDocuments, DocumentController)
public:
    // Borrowed from the fixture and dereferenced without a check, so it must be set before the
    // controller is asked to open or present anything.
    std::vector<std::string>* heard = nullptr;
    void documentsCommand(Object*) { }
    Ref<Document> openDocumentWithContentsOfURL(const std::string& path, bool display, Error* error) override
    {
        // Noted before the real open runs, so a failed open still leaves its "open" entry ahead of
        // the "presented" one.
        heard->push_back("open " + path);
        return DocumentController::openDocumentWithContentsOfURL(path, display, error);
    }
    Ref<Document> openUntitledDocumentAndDisplay(bool display, Error* error) override
    {
        heard->push_back("untitled");
        return DocumentController::openUntitledDocumentAndDisplay(display, error);
    }
    // Records the code in place of the inherited presentation, so a failed open neither shows
    // anything nor waits for a user.
    void presentError(const Error& error) override { heard->push_back("presented " + std::to_string(error.code)); }
};

// Plays both the application's delegate and a command target at the end of the chain. Its
// callbacks write to the same list as the document controller, which is what makes the order
// between the two visible.
class RecordingDelegate : public Object, public ApplicationDelegate {
    QUOR_OBJECT(RecordingDelegate, Object)
public:
    std::vector<std::string>* heard = nullptr;
    // Optional work to run in the middle of a launch; the termination test uses it to quit before
    // the launch has finished.
    std::function<void()> duringWillFinish;
    TerminateReply reply = TerminateReply::Now;

    void delegateCommand(Object*) { }
    void refusedCommand(Object*) { }
    // This command and the next fail with different types, the platform's own exception and a
    // standard one, so both paths of the dispatcher's catching are exercised.
    void throwingCommand(Object*) { Exception::raise(InternalInconsistencyException, "the command failed"); }
    void failingCommand(Object*) { throw std::runtime_error("the command failed too"); }

    void applicationWillFinishLaunching() override
    {
        heard->push_back("will-finish");
        // Calling an empty std::function throws std::bad_function_call, and most tests leave this
        // one unset.
        if (duringWillFinish) duringWillFinish();
    }
    bool applicationShouldOpenUntitledFile() override
    {
        heard->push_back("untitled?");
        // Agreeing is what lets a launch without files go on to the "untitled" entry.
        return true;
    }
    void applicationDidFinishLaunching() override { heard->push_back("did-finish"); }
    TerminateReply applicationShouldTerminate() override
    {
        heard->push_back("should-terminate?");
        return reply;
    }
    void applicationWillTerminate() override { heard->push_back("will-terminate"); }
    // Refuses one selector and accepts the rest, so a target that has the method can still fail
    // validation.
    bool validateUserInterfaceItem(const Sel& action) override { return action != Sel("refusedCommand:"); }
};

// The innermost target of the responder chain, and a recorder of the keys that reach its window.
class ChainView : public View {
    QUOR_OBJECT(ChainView, View)
public:
    std::vector<Object*> senders;
    // Characters accumulate in order of arrival, so an exact comparison also reveals a key that
    // was delivered late or twice.
    std::string keys;
    void viewCommand(Object* sender) { senders.push_back(sender); }
    void keyDown(Event* event) override { keys += event->characters(); }
    // Lets the view become first responder, where both key events and the search for a command's
    // target begin.
    bool acceptsFirstResponder() const override { return true; }
};

class ChainController : public WindowController {
    QUOR_OBJECT(ChainController, WindowController)
public:
    void controllerCommand(Object*) { }
};

} // namespace

// The string, not the C++ name, is what the Info.plist cases write under NSPrincipalClass; the two
// must stay equal.
QUOR_DEFINE_CLASS(TestApplication, "ApplicationTestApplication")
QUOR_DEFINE_CLASS(FileDocument, "ApplicationTestDocument",
    [](Class& c) { c.method("documentCommand:", &FileDocument::documentCommand); })
QUOR_DEFINE_CLASS(RecordingDocuments, "ApplicationTestDocuments",
    [](Class& c) { c.method("documentsCommand:", &RecordingDocuments::documentsCommand); })
QUOR_DEFINE_CLASS(RecordingDelegate, "ApplicationTestDelegate", [](Class& c) {
    // A method is found as a command only under the selector registered here, colon included. The
    // lookups in the tests spell the same strings.
    c.method("delegateCommand:", &RecordingDelegate::delegateCommand);
    c.method("refusedCommand:", &RecordingDelegate::refusedCommand);
    c.method("throwingCommand:", &RecordingDelegate::throwingCommand);
    c.method("failingCommand:", &RecordingDelegate::failingCommand);
})
QUOR_DEFINE_CLASS(ChainView, "ApplicationTestView", [](Class& c) { c.method("viewCommand:", &ChainView::viewCommand); })
QUOR_DEFINE_CLASS(ChainController, "ApplicationTestController",
    [](Class& c) { c.method("controllerCommand:", &ChainController::controllerCommand); })

namespace {

// A fresh application (not the shared one) with a recording delegate, and a recording document
// controller installed as the shared one for the length of the test.
class ApplicationTest : public testing::Test {
protected:
    // The recording controller gets its list and its document type, and becomes the shared one,
    // before the application exists, so a launch started by a test already meets it.
    void SetUp() override
    {
        documents = make<RecordingDocuments>();
        documents->heard = &heard;
        documents->registerTypeForExtension("test", "test");
        documents->setDefaultType("test");
        // Whatever type is asked for, the factory answers a FileDocument, so opening depends only
        // on whether the path exists.
        documents->setDocumentFactory([](const std::string&) -> Ref<Document> { return make<FileDocument>(); });
        DocumentController::setSharedDocumentController(documents.get());
        delegate = make<RecordingDelegate>();
        delegate->heard = &heard;
        app = make<Application>();
        app->setDelegate(delegate.get());
    }
    void TearDown() override
    {
        // Both links are cut while the delegate and the controller are still held by the fixture.
        app->setDelegate(nullptr);
        DocumentController::setSharedDocumentController(nullptr);
    }

    // Declared first and therefore destroyed last: the controller and the delegate below keep its
    // address.
    std::vector<std::string> heard;
    Ref<RecordingDocuments> documents;
    Ref<RecordingDelegate> delegate;
    Ref<Application> app;
};

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the caller goes on to read it.
void writeFile(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string infoPlist(const std::string& entries)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + entries + "</dict></plist>\n";
}

// Counts overlapping matches too, since each search resumes one character after the last hit: "aa"
// occurs twice in "aaa".
size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

} // namespace

TEST(ApplicationPrincipalClass, TheInfoPlistNamesTheClassElseAPlainApplicationWithOneLogLine)
{
    struct Case {
        const char* infoPlist; // null: the bundle has none
        const char* expected;
    };
    const std::string named = infoPlist("<key>NSPrincipalClass</key><string>ApplicationTestApplication</string>");
    const std::string unknown = infoPlist("<key>NSPrincipalClass</key><string>NoSuchApplication</string>");
    // A class that exists but is not an application, unlike the unknown name above; both must fall
    // back.
    const std::string notAnApplication = infoPlist("<key>NSPrincipalClass</key><string>NSDocumentController</string>");
    const std::string aNumber = infoPlist("<key>NSPrincipalClass</key><integer>7</integer>");
    // Well-formed, but its root is an array, so there is no dictionary to look the key up in.
    const std::string anArray = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>";
    const Case cases[] = {
        { named.c_str(), "ApplicationTestApplication" },
        { unknown.c_str(), "NSApplication" },
        { notAnApplication.c_str(), "NSApplication" },
        { aNumber.c_str(), "NSApplication" },
        { anArray.c_str(), "NSApplication" },
        { nullptr, "NSApplication" },
    };
    for (const Case& c : cases) {
        testsupport::TemporaryFolder folder("quor-principal");
        if (c.infoPlist) writeFile(folder.path / "Info.plist", c.infoPlist);
        Bundle::setMainBundle(Bundle::bundleWithPath(folder.path.string()));
        // The bundle has to be in place and the earlier shared application dropped before shared()
        // is called, as that call makes the application and settles its class.
        Application::resetSharedForTesting();
        testing::internal::CaptureStderr();
        const std::string made = Application::shared()->className();
        // Ends the capture before the expectations, so their own failure messages still reach
        // stderr.
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(made, c.expected) << (c.infoPlist ? c.infoPlist : "no Info.plist");
        // The fallback must be explained exactly once, and a class that was found must log
        // nothing.
        EXPECT_EQ(countOf(log, "principal class"), made == "NSApplication" ? 1u : 0u) << log;
        EXPECT_EQ(Application::shared()->className(), made) << "made once";
    }
    // The main bundle points into a temporary folder and the shared application may be a test
    // class; neither should carry over into later tests.
    Bundle::setMainBundle(nullptr);
    Application::resetSharedForTesting();
}

TEST_F(ApplicationTest, LaunchingOpensTheArgumentsOrAsksForAnUntitledDocument)
{
    testsupport::TemporaryFolder folder("quor-launch");
    const std::string good = (folder.path / "good.test").string();
    const std::string missing = (folder.path / "missing.test").string();
    writeFile(good, "x");
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> expected;
    };
    // Arguments that start with a dash are skipped, so "-NSOption" leaves only the good file.
    // After "--" the dash belongs to the name: "-" plus the good path names no existing file,
    // hence the open attempt followed by error 4. Only the empty list leads to the untitled
    // question.
    const Case cases[] = {
        { {}, { "will-finish", "untitled?", "untitled", "did-finish" } },
        { { "-NSOption", good }, { "will-finish", "open " + good, "did-finish" } },
        // A failed open is presented; the launch still finishes.
        { { missing }, { "will-finish", "open " + missing, "presented 4", "did-finish" } },
        // After "--" even a name with a dash is a path.
        { { "-x", "--", "-" + good }, { "will-finish", "open -" + good, "presented 4", "did-finish" } },
    };
    for (const Case& c : cases) {
        heard.clear();
        // Each case launches its own application, as launching is a one-time step; the fixture's
        // delegate is lent to it and taken back at the end.
        auto launched = make<Application>();
        launched->setDelegate(delegate.get());
        launched->finishLaunching(c.arguments);
        EXPECT_EQ(heard, c.expected) << (c.arguments.empty() ? "no arguments" : c.arguments.back());
        EXPECT_FALSE(launched->hasTerminated());
        launched->setDelegate(nullptr);
    }
}

TEST_F(ApplicationTest, TerminatingDuringTheLaunchEndsItClosesTheDocumentsAndRunReturnsTheStatus)
{
    testsupport::TemporaryFolder folder("quor-launch");
    const std::string path = (folder.path / "open.test").string();
    writeFile(path, "x");
    Ref<Document> open;
    // Opens a document first, so that termination has something to close, then asks to quit twice.
    // The plain second request must neither repeat the delegate's question nor replace status 3.
    delegate->duringWillFinish = [&] {
        open = documents->openDocumentWithContentsOfURL(path, true, nullptr);
        app->terminateWithStatus(3);
        app->terminate(nullptr);
    };
    std::vector<std::string> notices;
    // The observer is tied to this application as the sender, so another application's notice
    // would not be counted.
    auto token = NotificationCenter::defaultCenter().addObserver(
        nullptr, [&](const Notification& n) { notices.push_back(n.name()); }, ApplicationWillTerminateNotification,
        app.get());
    app->finishLaunching({});
    NotificationCenter::defaultCenter().removeObserverToken(token);
    // Neither "untitled?" nor "did-finish" appears: the rest of the launch is abandoned once
    // termination has gone through.
    EXPECT_EQ(
        heard, (std::vector<std::string> { "will-finish", "open " + path, "should-terminate?", "will-terminate" }));
    EXPECT_EQ(notices, std::vector<std::string> { ApplicationWillTerminateNotification });
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->isClosed());
    EXPECT_TRUE(documents->documents().empty());
    app->run(); // returns at once
    EXPECT_TRUE(app->hasTerminated());
    EXPECT_EQ(app->exitStatus(), 3);
    // A second request changes nothing.
    heard.clear();
    app->terminate(nullptr);
    EXPECT_TRUE(heard.empty());
}

TEST_F(ApplicationTest, ADelegateThatCancelsKeepsTheApplicationGoing)
{
    delegate->reply = ApplicationDelegate::TerminateReply::Cancel;
    // Only the question is recorded. The missing "will-terminate" shows that the cancel came
    // before any closing down, and isTerminating() must drop back to false so that a later request
    // can be made.
    app->terminate(nullptr);
    EXPECT_EQ(heard, std::vector<std::string> { "should-terminate?" });
    EXPECT_FALSE(app->isTerminating());
    EXPECT_FALSE(app->hasTerminated());
}

TEST_F(ApplicationTest, CommandsFindTheirTargetAlongTheChainAndOnlyTheModalWindowsDuringAModalRun)
{
    auto window = plat::Window::create(Rect(100, 100, 200, 100), WindowStyle::Titled);
    auto panel = plat::Window::create(Rect(400, 100, 200, 100), WindowStyle::Titled);
    ASSERT_TRUE(window && panel);
    auto view = make<ChainView>();
    view->setFrame(Rect(0, 0, 200, 100));
    window->contentView()->addSubview(view.get());
    auto controller = make<ChainController>();
    controller->setWindow(window.get());
    auto document = make<FileDocument>();
    // Joins the chain under test: view, window, window controller, document, then the delegate and
    // the shared document controller.
    document->addWindowController(controller.get());
    window->makeKeyAndOrderFront();
    window->makeFirstResponder(view.get());
    // The window system grants key status asynchronously, so the run loop has to turn until it
    // arrives; before that the lookup would not start from this window.
    ASSERT_TRUE(runUntil([&] { return window->isKeyWindow(); }));

    struct Case {
        const char* action;
        Object* to;
        Object* expected;
    };
    // With no explicit target the lookup walks the chain and ends in null if nobody has the
    // method. With one, only that object is considered: the document lacks "viewCommand:", so the
    // answer is null although the view in the chain has it.
    const Case cases[] = {
        { "viewCommand:", nullptr, view.get() }, { "controllerCommand:", nullptr, controller.get() },
        { "documentCommand:", nullptr, document.get() }, { "delegateCommand:", nullptr, delegate.get() },
        { "documentsCommand:", nullptr, documents.get() }, { "nobodysCommand:", nullptr, nullptr },
        { "documentCommand:", document.get(), document.get() },
        { "viewCommand:", document.get(), nullptr }, // an explicit target that cannot
    };
    for (const Case& c : cases) EXPECT_EQ(app->targetForAction(Sel(c.action), c.to, nullptr), c.expected) << c.action;

    // Inside a modal run of the panel: its chain, the application and its delegate only.
    std::vector<Object*> duringModal;
    // Queued before the run starts, because runModalForWindow does not return until stopped; the
    // block is limited to the modal mode, so it runs inside that run.
    RunLoop::main()->performBlock(
        [&] {
            EXPECT_EQ(app->modalWindow(), panel.get());
            for (const char* action : { "viewCommand:", "documentCommand:", "delegateCommand:", "documentsCommand:" })
                duringModal.push_back(app->targetForAction(Sel(action), nullptr, nullptr));
            app->stopModalWithCode(1001);
        },
        { ModalPanelRunLoopMode });
    EXPECT_EQ(app->runModalForWindow(panel.get()), 1001);
    // The view and the document belong to the other window, and the shared document controller is
    // left out as well, so of the four only the delegate is found.
    EXPECT_EQ(duringModal, (std::vector<Object*> { nullptr, nullptr, delegate.get(), nullptr }));
    EXPECT_EQ(app->modalWindow(), nullptr);
    // The panel was in front during the modal run; the validations below again need the first
    // window's chain.
    window->makeKeyAndOrderFront();
    ASSERT_TRUE(runUntil([&] { return window->isKeyWindow(); }));

    // Validation: no target refuses, a target's own answer counts, a responder agrees by default.
    document->allowsCommands = false;
    EXPECT_FALSE(app->validateAction(Sel("documentCommand:"), nullptr));
    EXPECT_FALSE(app->validateAction(Sel("refusedCommand:"), nullptr));
    EXPECT_FALSE(app->validateAction(Sel("nobodysCommand:"), nullptr));
    EXPECT_TRUE(app->validateAction(Sel("viewCommand:"), nullptr));
    EXPECT_TRUE(app->validateAction(Sel("delegateCommand:"), nullptr));
    auto item = make<MenuItem>("View", Sel("viewCommand:"), "");
    // Has no action, only a submenu, and must still count as enabled; the separator has neither
    // and is refused.
    auto title = make<MenuItem>("Menu", Sel(), "");
    title->setSubmenu(make<Menu>("Menu").get());
    EXPECT_TRUE(app->validateItem(item.get()));
    EXPECT_TRUE(app->validateItem(title.get()));
    EXPECT_FALSE(app->validateItem(MenuItem::separatorItem().get()));

    // Undoes the link between document and controller made above before the windows close.
    document->removeWindowController(controller.get());
    window->close();
    panel->close();
}

TEST_F(ApplicationTest, AnActionThatThrowsIsLoggedAndTheNextOneRuns)
{
    auto sender = make<MenuItem>("Sender", Sel("delegateCommand:"), "");
    for (const char* action : { "throwingCommand:", "failingCommand:" }) {
        testing::internal::CaptureStderr();
        // An exception is reported as false, the same answer as for a missing target, so the log
        // must name the action to tell the two apart.
        EXPECT_FALSE(app->sendAction(Sel(action), nullptr, sender.get()));
        EXPECT_NE(testing::internal::GetCapturedStderr().find(action), std::string::npos) << action;
    }
    EXPECT_TRUE(app->sendAction(Sel("delegateCommand:"), nullptr, sender.get()));
    EXPECT_FALSE(app->sendAction(Sel("nobodysCommand:"), nullptr, sender.get()));
}

TEST(ApplicationModalRun, EventsOfOtherWindowsAreDroppedAndTheCodeEndsTheRun)
{
    auto modal = plat::Window::create(Rect(100, 300, 200, 100), WindowStyle::Titled);
    auto other = plat::Window::create(Rect(400, 300, 200, 100), WindowStyle::Titled);
    ASSERT_TRUE(modal && other);
    auto inModal = make<ChainView>();
    auto inOther = make<ChainView>();
    // Both windows are set up alike, so only the modal run can explain why one view hears its key
    // and the other does not.
    for (auto [window, view] : { std::pair { modal.get(), inModal.get() }, std::pair { other.get(), inOther.get() } }) {
        view->setFrame(Rect(0, 0, 200, 100));
        window->contentView()->addSubview(view);
        window->makeFirstResponder(view);
    }
    other->orderFront();
    auto key = [](plat::Window* window, const char* characters) {
        Event::Fields f;
        f.type = EventType::KeyDown;
        f.characters = characters;
        f.window = window;
        EventQueue::postEvent(Event::create(f).get(), false);
    };
    Application* app = Application::shared();
    int outside = 0;
    RunLoop::main()->performBlock(
        [&] {
            // The key for the other window goes first, so the modal window's "m" also shows that a
            // dropped event does not hold up the ones behind it.
            key(other.get(), "o");
            key(modal.get(), "m");
            // After the queue's dispatch of the two keys.
            RunLoop::main()->performBlock([&] { app->stopModalWithCode(1001); }, { ModalPanelRunLoopMode });
        },
        { ModalPanelRunLoopMode });
    // A default-mode timer's work waits for the modal run to end.
    RunLoop::main()->performBlock([&] { ++outside; }, { DefaultRunLoopMode });
    EXPECT_EQ(app->runModalForWindow(modal.get()), 1001);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(inModal->keys, "m");
    EXPECT_EQ(inOther->keys, "");
    // Outside the run the other window hears its keys again.
    key(other.get(), "p");
    EXPECT_TRUE(runUntil([&] { return inOther->keys == "p"; }));
    EXPECT_EQ(outside, 1);
    modal->close();
    other->close();
}

TEST_F(ApplicationTest, NestedModalRunsEndInnermostFirstAndTerminationEndsThemAll)
{
    auto outer = plat::Window::create(Rect(100, 500, 200, 100), WindowStyle::Titled);
    auto inner = plat::Window::create(Rect(400, 500, 200, 100), WindowStyle::Titled);
    ASSERT_TRUE(outer && inner);
    std::vector<int> codes;
    // Runs inside the outer run and starts the inner one, which the block queued just before it
    // stops with 7. Control then returns here with the outer window modal again, and stopModal()
    // ends the outer run. The codes therefore arrive inner first: 7, then RunStoppedResponse.
    RunLoop::main()->performBlock(
        [&] {
            RunLoop::main()->performBlock([&] { app->stopModalWithCode(7); }, { ModalPanelRunLoopMode });
            codes.push_back(app->runModalForWindow(inner.get()));
            EXPECT_EQ(app->modalWindow(), outer.get());
            app->stopModal();
        },
        { ModalPanelRunLoopMode });
    codes.push_back(app->runModalForWindow(outer.get()));
    EXPECT_EQ(codes, (std::vector<int> { 7, Application::RunStoppedResponse }));

    // Terminating from inside two runs ends both; a later run ends at once.
    codes.clear();
    // One terminate() from the inner run must unwind both levels, with no stopModal call; the
    // delegate's default reply lets it proceed.
    RunLoop::main()->performBlock(
        [&] {
            RunLoop::main()->performBlock([&] { app->terminate(nullptr); }, { ModalPanelRunLoopMode });
            codes.push_back(app->runModalForWindow(inner.get()));
        },
        { ModalPanelRunLoopMode });
    codes.push_back(app->runModalForWindow(outer.get()));
    // Started after termination, with nothing queued to stop it, so it would hang here if it did
    // not abort at once.
    codes.push_back(app->runModalForWindow(inner.get()));
    EXPECT_EQ(codes, std::vector<int>(3, Application::RunAbortedResponse));
    EXPECT_EQ(app->modalWindow(), nullptr);
    outer->close();
    inner->close();
}

TEST(ApplicationScreen, BitsPerPixelComeFromThePixmapFormatOfTheRootDepth)
{
    Ref<plat::Screen> screen = plat::Screen::mainScreen();
    ASSERT_TRUE(screen);
    Display* x = xDisplay();
    // A precondition, as the expected 32 holds for this depth: 24 bits of colour are stored in
    // 32-bit pixels, so reporting the depth itself would give 24 and fail.
    ASSERT_EQ(DefaultDepth(x, DefaultScreen(x)), 24) << "the server's depth";
    EXPECT_EQ(screen->bitsPerPixel(), 32);
}

// The whole program: applicationMain's launch, status, signals and the last window.

TEST(ApplicationProgram, LaunchRunsInOrderAndTheProgramExitsWithTheStatusItTerminatedWith)
{
    testsupport::TemporaryFolder folder("quor-probe");
    const std::string good = (folder.path / "good.probe").string();
    writeFile(good, "x");
    // The option starts with a dash and is passed over as a file, so just the good path is opened.
    ProbeProcess probe("launch", { "--class=Probe", good });
    ASSERT_TRUE(probe.started());
    std::optional<int> status = probe.finish();
    // An empty status means the probe outlived the limit and was killed, so the decoding below
    // would have nothing to read.
    ASSERT_TRUE(status) << probe.errors();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 5) << probe.errors();
    EXPECT_EQ(probe.lines(),
        (std::vector<std::string> { "will-finish", "open " + good, "did-finish", "will-terminate", "exit 5" }));
}

TEST(ApplicationProgram, WithoutADisplayItSaysSoAndExitsWithStatus2)
{
    // Removing both display variables and fixing the backend to X11 leaves no display to connect
    // to, whatever the environment of the test run.
    ProbeProcess probe(
        "launch", {}, { { "DISPLAY", std::nullopt }, { "WAYLAND_DISPLAY", std::nullopt }, { "GDK_BACKEND", "x11" } });
    std::optional<int> status = probe.finish();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2);
    EXPECT_NE(probe.errors().find("no display\n"), std::string::npos) << probe.errors();
    // No launch entry comes before the exit line, so the failure is noticed before the delegate is
    // called.
    EXPECT_EQ(probe.lines(), std::vector<std::string> { "exit 2" });
}

TEST(ApplicationProgram, ASignalRunsTheTerminationAndASecondOneEndsAHangingTermination)
{
    // Follows the shell's convention of 128 plus the signal number: 143 for SIGTERM (15), 130 for
    // SIGINT (2) and 129 for SIGHUP (1).
    for (int sig : { SIGTERM, SIGINT, SIGHUP }) {
        ProbeProcess probe("signal", {});
        // A signal sent before the probe reports ready could arrive before its handling is in
        // place and simply kill it.
        ASSERT_TRUE(probe.waitForLine("ready")) << probe.errors();
        probe.signal(sig);
        std::optional<int> status = probe.finish();
        ASSERT_TRUE(status) << sig;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + sig) << sig << " " << probe.errors();
        EXPECT_EQ(probe.lines().back(), "exit " + std::to_string(128 + sig));
        EXPECT_EQ(countOf(probe.output(), "will-terminate"), 1u);
    }
    ProbeProcess hanging("signal-hang", {});
    ASSERT_TRUE(hanging.waitForLine("ready")) << hanging.errors();
    hanging.signal(SIGTERM);
    // Shows that the first signal has been taken and termination is under way, so the next one
    // really is the second and cannot merge with a pending first.
    ASSERT_TRUE(hanging.waitForLine("hanging"));
    hanging.signal(SIGTERM);
    std::optional<int> status = hanging.finish();
    ASSERT_TRUE(status) << "still hanging";
    // Here the process dies of the signal itself, unlike the orderly case above, where it exits
    // normally with 143.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
}

TEST(ApplicationProgram, ClosingThePanelLeavesTheProgramRunningClosingTheLastWindowEndsIt)
{
    ProbeProcess probe("last-window", {});
    std::optional<int> status = probe.finish();
    ASSERT_TRUE(status) << probe.errors();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << probe.errors();
    // "panel closed" stands before "will-terminate", so the program was still running after the
    // panel went; the normal end then gives status 0.
    EXPECT_EQ(probe.lines(),
        (std::vector<std::string> {
            "will-finish", "untitled?", "untitled", "did-finish", "panel closed", "will-terminate", "exit 0" }));
}
