// The actions that reach past the stack as a user meets them in the built program (xfwm4, XTest,
// the session bus of dbus-run-session): the stack `make_demo_stack --system` writes, played by its
// path, its buttons clicked in turn.
//
// The program runs with XDG folders and a home folder of the test's own. They hold a recorder's
// desktop entry (a script that writes its arguments into a file), the default application for
// http, mailto and place files (KML, KMZ), and an entry "Quit Probe" whose program (a copy of
// sleep) the test starts. A stand-in for the desktop's file manager, owning
// org.freedesktop.FileManager1 on the session bus, records what it is asked to show.
//
// - The pointer goes to card point (330, 220) (XQueryPointer); hidden, the server shows a blank
//   pointer, shown again, the arrow (XFixes).
// - The link and the mail reach the recorder as URLs that read back as the stack's: the link as
//   it is, the mail's recipients and subject ("Café & more") read as RFC 6068 reads them.
// - The map placemark hands the recorder the stack's own copy of the place file (the file it was
//   made from is gone by then).
// - "~/notes.txt" reaches the file manager as the file URI of the home folder's file.
// - The quit-another-application button ends the running "Quit Probe" by SIGTERM within 5 s.
// - The open-stack button's stack was moved beside the stack after it was made: the stack search
//   finds it, and the window shows its card 1, equal to a Cairo drawing of it within 2 a channel.
//   A click there quits: the card's leave action (a mail link) reaches the recorder, then the
//   program exits with 0.
#include "PlayTestSupport.h"

#include <X11/extensions/Xfixes.h>
#include <gio/gio.h>

namespace {

using namespace playtest;
using demostack::Frame;

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr const char* kFileManagerInterface = "<node><interface name='org.freedesktop.FileManager1'>"
                                              "<method name='ShowFolders'><arg type='as' direction='in'/>"
                                              "<arg type='s' direction='in'/></method>"
                                              "<method name='ShowItems'><arg type='as' direction='in'/>"
                                              "<arg type='s' direction='in'/></method>"
                                              "<method name='ShowItemProperties'><arg type='as' direction='in'/>"
                                              "<arg type='s' direction='in'/></method>"
                                              "</interface></node>";
// The place file the placemark's stack carries.
constexpr const char* kPlaceKML
    = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n"
      "<name>Places</name>\n<Placemark>\n<name>Harbour</name>\n"
      "<Point><coordinates>-9.1393,38.7223,0</coordinates></Point>\n</Placemark>\n</Document>\n</kml>\n";

bool near(uint32_t a, uint32_t b)
{
    for (int shift : { 0, 8, 16 })
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > kTolerance) return false;
    return true;
}

// MARK: The desktop's file manager

// Owns the file manager's name on the session bus and records each call: the method and its
// URIs. Answers from the main loop (the tests' waits run it).
class FileManagerStandIn {
public:
    struct Call {
        std::string method;
        std::vector<std::string> uris;
    };

    FileManagerStandIn()
    {
        node_ = g_dbus_node_info_new_for_xml(kFileManagerInterface, nullptr);
        owner_ = g_bus_own_name(G_BUS_TYPE_SESSION, kFileManagerName, G_BUS_NAME_OWNER_FLAGS_NONE, &busAcquired,
            &nameAcquired, &nameLost, this, nullptr);
    }
    FileManagerStandIn(const FileManagerStandIn&) = delete;
    FileManagerStandIn& operator=(const FileManagerStandIn&) = delete;
    ~FileManagerStandIn()
    {
        if (registration_ && connection_) g_dbus_connection_unregister_object(connection_, registration_);
        g_bus_unown_name(owner_);
        if (connection_) g_object_unref(connection_);
        if (node_) g_dbus_node_info_unref(node_);
    }

    // Whether the name is ours (false once the bus gave it to another or refused it).
    bool waitUntilOwned()
    {
        quortest::runUntil([&] { return owned_ || lost_; }, quortest::kGenerousSeconds);
        return owned_ && !lost_;
    }
    const std::vector<Call>& calls() const { return calls_; }

private:
    static void busAcquired(GDBusConnection* connection, const gchar*, gpointer self)
    {
        auto* standIn = static_cast<FileManagerStandIn*>(self);
        static const GDBusInterfaceVTable vtable { &methodCalled, nullptr, nullptr, {} };
        standIn->connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
        standIn->registration_ = g_dbus_connection_register_object(
            connection, kFileManagerPath, standIn->node_->interfaces[0], &vtable, standIn, nullptr, nullptr);
    }
    static void nameAcquired(GDBusConnection*, const gchar*, gpointer self)
    {
        static_cast<FileManagerStandIn*>(self)->owned_ = true;
    }
    static void nameLost(GDBusConnection*, const gchar*, gpointer self)
    {
        static_cast<FileManagerStandIn*>(self)->lost_ = true;
    }
    static void methodCalled(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self)
    {
        Call call { method, {} };
        GVariantIter* uris = nullptr;
        const gchar* startup = nullptr;
        g_variant_get(parameters, "(as&s)", &uris, &startup);
        const gchar* uri = nullptr;
        while (g_variant_iter_next(uris, "&s", &uri)) call.uris.emplace_back(uri);
        g_variant_iter_free(uris);
        static_cast<FileManagerStandIn*>(self)->calls_.push_back(std::move(call));
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    GDBusNodeInfo* node_ = nullptr;
    GDBusConnection* connection_ = nullptr;
    guint owner_ = 0, registration_ = 0;
    bool owned_ = false, lost_ = false;
    std::vector<Call> calls_;
};

// MARK: What the server shows of the pointer

struct PointerPicture {
    int width = 0, height = 0, hotX = 0, hotY = 0;
    std::vector<unsigned long> argb;

    bool blank() const
    {
        if (argb.empty()) return false;
        for (unsigned long pixel : argb)
            if ((pixel >> 24) & 0xFF) return false;
        return true;
    }
    // An arrow points with its tip, the hot spot, at the top left.
    bool arrow() const { return !blank() && hotX < width / 2 && hotY < height / 2; }
};

PointerPicture pointerPicture()
{
    PointerPicture picture;
    XFixesCursorImage* image = XFixesGetCursorImage(xDisplay());
    if (!image) return picture;
    picture.width = image->width;
    picture.height = image->height;
    picture.hotX = image->xhot;
    picture.hotY = image->yhot;
    picture.argb.assign(image->pixels, image->pixels + size_t(image->width) * size_t(image->height));
    XFree(image);
    return picture;
}

// Where the pointer is on the card of the window.
std::optional<std::pair<int, int>> pointerOnCard(::Window window)
{
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    if (!XQueryPointer(xDisplay(), window, &root, &child, &rootX, &rootY, &x, &y, &mask)) return std::nullopt;
    const CardArea area = cardAreaOf(window);
    return std::make_pair(x - area.x, y - area.y);
}

// MARK: Mail URLs as RFC 6068 reads them

std::string unescaped(const std::string& text)
{
    gchar* plain = g_uri_unescape_string(text.c_str(), nullptr);
    std::string out = plain ? plain : "";
    g_free(plain);
    return out;
}

struct Mail {
    std::vector<std::string> to;
    std::string subject;
    bool operator==(const Mail&) const = default;
};

// The recipients (split at commas, blanks around them dropped) and the subject; the header fields
// are split at "&" before they are unescaped.
std::optional<Mail> readMailURL(const std::string& url)
{
    if (url.rfind("mailto:", 0) != 0) return std::nullopt;
    const std::string rest = url.substr(7);
    const size_t question = rest.find('?');
    Mail mail;
    std::stringstream recipients(rest.substr(0, question));
    for (std::string address; std::getline(recipients, address, ',');) {
        address = unescaped(address);
        const size_t first = address.find_first_not_of(' '), last = address.find_last_not_of(' ');
        if (first != std::string::npos) mail.to.push_back(address.substr(first, last - first + 1));
    }
    if (question == std::string::npos) return mail;
    std::stringstream fields(rest.substr(question + 1));
    for (std::string field; std::getline(fields, field, '&');) {
        const size_t equals = field.find('=');
        if (equals == std::string::npos) continue;
        if (g_ascii_strcasecmp(unescaped(field.substr(0, equals)).c_str(), "subject") == 0)
            mail.subject = unescaped(field.substr(equals + 1));
    }
    return mail;
}

// A recorded argument as a path: a file URI's path, or the argument itself.
std::string pathOfArgument(const std::string& argument)
{
    if (argument.rfind("file:", 0) != 0) return argument;
    gchar* path = g_filename_from_uri(argument.c_str(), nullptr, nullptr);
    std::string out = path ? path : "";
    g_free(path);
    return out;
}

// MARK: The fixture

class SystemActionsPlay : public PlayFixture {
protected:
    void SetUp() override
    {
        PlayFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const fs::path& p : { home(), bin(), playFolder(), madeFolder() }) fs::create_directories(p);
        std::ofstream(home() / "notes.txt") << "notes\n";
        installDesktopEntries();
        ASSERT_TRUE(makeStacks());
    }

    fs::path home() const { return folder.path / "home"; }
    fs::path bin() const { return folder.path / "bin"; }
    fs::path playFolder() const { return folder.path / "play"; }
    fs::path madeFolder() const { return folder.path / "made"; }
    fs::path stack() const { return playFolder() / "System.stack"; }
    fs::path recorded() const { return folder.path / "recorded.txt"; }
    fs::path quitProbe() const { return bin() / "quit-probe"; }

    // The recorder, default for web and mail links and place files, and "Quit Probe", a copy of
    // sleep under a name of its own.
    void installDesktopEntries()
    {
        const fs::path recorder = bin() / "quor-recorder";
        {
            std::ofstream out(recorder);
            out << "#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\n' \"$argument\" >> '" << recorded().string()
                << "'; done\n";
        }
        fs::permissions(recorder, fs::perms::owner_all, fs::perm_options::replace);
        gchar* sleepPath = g_find_program_in_path("sleep");
        ASSERT_TRUE(sleepPath);
        fs::copy_file(sleepPath, quitProbe(), fs::copy_options::overwrite_existing);
        g_free(sleepPath);
        fs::permissions(quitProbe(), fs::perms::owner_all, fs::perm_options::replace);

        const fs::path applications = data() / "applications";
        fs::create_directories(applications);
        const char* types[] = { "x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
            "application/vnd.google-earth.kml+xml", "application/vnd.google-earth.kmz" };
        {
            std::ofstream out(applications / "quor-recorder.desktop");
            out << "[Desktop Entry]\nType=Application\nName=Quor Recorder\nExec=" << recorder.string()
                << " %U\nNoDisplay=true\nMimeType=";
            for (const char* type : types) out << type << ';';
            out << '\n';
        }
        {
            std::ofstream out(applications / "quor-quit-probe.desktop");
            out << "[Desktop Entry]\nType=Application\nName=" << demostack::kQuitProbeName
                << "\nExec=" << quitProbe().string() << " 600\nNoDisplay=true\n";
        }
        std::ofstream out(config() / "mimeapps.list");
        out << "[Default Applications]\n";
        for (const char* type : types) out << type << "=quor-recorder.desktop\n";
    }

    // The stack, and Other.stack made where the open-stack button's URL points, then moved beside
    // the stack; the place file goes once the stack holds it.
    bool makeStacks()
    {
        const fs::path place = folder.path / "Harbour.kml";
        std::ofstream(place) << kPlaceKML;
        const fs::path other = madeFolder() / demostack::kOtherStackName;
        if (!makeDemoStack({ "--system-other" }, other, folder.path)) return false;
        if (!makeDemoStack({ "--system", place.string(), other.string() }, stack(), folder.path)) return false;
        fs::rename(other, playFolder() / demostack::kOtherStackName);
        fs::remove(place);
        return true;
    }

    // Starts the program on the stack, brings its window forward and waits until it shows the
    // card: white around the buttons, each button drawn. 0 when it does not.
    ::Window play(Child& program)
    {
        if (!startProgram(program, { stack().string() }, {}, { "HOME=" + home().string() })) return 0;
        const ::Window window = waitForPlayerWindow(program);
        if (!window || !bringForward(window)) return 0;
        return quortest::runUntil([&] { return showsSystemCard(window); }, 60) ? window : 0;
    }

    static bool showsSystemCard(::Window window)
    {
        const Pixels card = cardShown(window);
        if (card.width != int(demostack::kCardWidth) || card.height != int(demostack::kCardHeight)) return false;
        // The buttons, which the toolkit's theme draws, with a margin for their shadows.
        auto onAButton = [](int x, int y) {
            for (const Frame& b : demostack::kSystemButtonFrames)
                if (x >= b.x - 4 && x < b.x + b.width + 4 && y >= b.y - 4 && y < b.y + b.height + 4) return true;
            return false;
        };
        for (int y = 0; y < card.height; ++y)
            for (int x = 0; x < card.width; ++x)
                if (!onAButton(x, y) && !near(card.at(x, y), 0xFFFFFF)) return false;
        for (const Frame& b : demostack::kSystemButtonFrames) {
            bool drawn = false;
            for (int y = int(b.y); y < int(b.y + b.height) && !drawn; ++y)
                for (int x = int(b.x); x < int(b.x + b.width) && !drawn; ++x) drawn = !near(card.at(x, y), 0xFFFFFF);
            if (!drawn) return false;
        }
        return true;
    }

    void clickButton(::Window window, demostack::SystemButton button)
    {
        const Frame f = demostack::kSystemButtonFrames[button];
        clickCard(window, f.midX(), f.midY());
    }

    std::vector<std::string> recordedLines() const
    {
        std::vector<std::string> lines;
        std::stringstream text(readFile(recorded()));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }

    // Waits until the recorder holds a line that `matches`; answers it.
    std::optional<std::string> waitForRecorded(const std::function<bool(const std::string&)>& matches)
    {
        std::optional<std::string> found;
        quortest::runUntil(
            [&] {
                for (const std::string& line : recordedLines())
                    if (matches(line)) found = line;
                return found.has_value();
            },
            quortest::kGenerousSeconds);
        return found;
    }

    std::string recorderSays() const
    {
        return fs::exists(recorded()) ? "the recorder holds \"" + readFile(recorded()) + "\"" : "nothing recorded";
    }

    // Closes the window as its close button does: the program ends with 0 and no sanitizer report.
    void closeAndExpectCleanEnd(Child& program, ::Window window)
    {
        closeWindow(window);
        const std::optional<int> status = program.waitExit(kEndSeconds);
        ASSERT_TRUE(status) << "the program did not end when its window closed";
        EXPECT_EQ(*status, 0) << readFile(output());
        EXPECT_FALSE(hasSanitizerReport(readFile(output()))) << readFile(output());
    }
};

// Card 1 of Other.stack, drawn with Cairo: white, the rectangle in its colour.
Pixels drawnOtherCard()
{
    using namespace demostack;
    auto bitmap = plat::BitmapContext::create(
        nullptr, size_t(kCardWidth), size_t(kCardHeight), 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    bitmap->setRGBFillColor(1, 1, 1, 1);
    bitmap->fillRect({ 0, 0, kCardWidth, kCardHeight });
    bitmap->setRGBFillColor(kOtherMarkColor[0], kOtherMarkColor[1], kOtherMarkColor[2], 1);
    // Rows of the bitmap's user space go up; the card's go down.
    bitmap->fillRect({ kOtherMarkFrame.x, kCardHeight - kOtherMarkFrame.y - kOtherMarkFrame.height,
        kOtherMarkFrame.width, kOtherMarkFrame.height });
    return quortest::pixelsOf(*bitmap);
}

// MARK: The buttons

TEST_F(SystemActionsPlay, ThePointerMovesToItsCardPointHidesAndShowsAgain)
{
    Child program;
    const ::Window window = play(program);
    ASSERT_NE(window, 0u) << "no player window showing the card; the program said:\n" << readFile(output());

    clickButton(window, demostack::kCursorButton);
    std::optional<std::pair<int, int>> at;
    const bool moved = quortest::runUntil(
        [&] {
            at = pointerOnCard(window);
            return at && std::abs(at->first - int(demostack::kCursorCardPoint[0])) <= 1
                && std::abs(at->second - int(demostack::kCursorCardPoint[1])) <= 1;
        },
        quortest::kGenerousSeconds);
    EXPECT_TRUE(moved) << "the pointer is at " << (at ? std::to_string(at->first) : "?") << ", "
                       << (at ? std::to_string(at->second) : "?") << " of the card; the program said:\n"
                       << readFile(output());

    // Over the card the pointer is the arrow; the hide button's click leaves it over the card,
    // blank; the show button's brings the arrow back.
    const Frame hide = demostack::kSystemButtonFrames[demostack::kHideCursorButton];
    const CardArea area = cardAreaOf(window);
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(xDisplay(), window, DefaultRootWindow(xDisplay()), area.x + int(hide.midX()),
        area.y + int(hide.midY()), &rootX, &rootY, &child);
    XTestFakeMotionEvent(xDisplay(), DefaultScreen(xDisplay()), rootX, rootY, 0);
    XFlush(xDisplay());
    ASSERT_TRUE(quortest::runUntil([&] { return pointerPicture().arrow(); }, quortest::kGenerousSeconds))
        << "the pointer over the card is no arrow before it is hidden";

    clickButton(window, demostack::kHideCursorButton);
    EXPECT_TRUE(quortest::runUntil([&] { return pointerPicture().blank(); }, quortest::kGenerousSeconds))
        << "the pointer is not blank after the hide button; the program said:\n"
        << readFile(output());

    clickButton(window, demostack::kShowCursorButton);
    PointerPicture after;
    EXPECT_TRUE(quortest::runUntil(
        [&] {
            after = pointerPicture();
            return after.arrow();
        },
        quortest::kGenerousSeconds))
        << "after the show button the pointer is " << after.width << " × " << after.height << " with its hot spot at "
        << after.hotX << ", " << after.hotY << (after.blank() ? ", blank" : "") << "; the program said:\n"
        << readFile(output());

    closeAndExpectCleanEnd(program, window);
}

TEST_F(SystemActionsPlay, TheLinkAndTheMailReachTheirDefaultApplication)
{
    Child program;
    const ::Window window = play(program);
    ASSERT_NE(window, 0u) << "no player window showing the card; the program said:\n" << readFile(output());

    clickButton(window, demostack::kLinkButton);
    EXPECT_TRUE(waitForRecorded([](const std::string& line) { return line == demostack::kLinkURL; }))
        << recorderSays() << "; the program said:\n"
        << readFile(output());

    clickButton(window, demostack::kMailButton);
    const Mail expected { { demostack::kMailRecipients[0], demostack::kMailRecipients[1] }, demostack::kMailSubject };
    const std::optional<std::string> mail
        = waitForRecorded([](const std::string& line) { return line.rfind("mailto:", 0) == 0; });
    ASSERT_TRUE(mail) << recorderSays() << "; the program said:\n" << readFile(output());
    const std::optional<Mail> read = readMailURL(*mail);
    ASSERT_TRUE(read) << *mail;
    EXPECT_EQ(read->to, expected.to) << *mail;
    EXPECT_EQ(read->subject, expected.subject) << *mail;

    closeAndExpectCleanEnd(program, window);
}

TEST_F(SystemActionsPlay, ThePlacemarkOpensTheStacksOwnPlaceFile)
{
    Child program;
    const ::Window window = play(program);
    ASSERT_NE(window, 0u) << "no player window showing the card; the program said:\n" << readFile(output());

    clickButton(window, demostack::kPlaceButton);
    const std::optional<std::string> opened = waitForRecorded([](const std::string& line) {
        const std::string path = pathOfArgument(line);
        return !path.empty() && path[0] == '/' && fs::is_regular_file(path);
    });
    ASSERT_TRUE(opened) << recorderSays() << "; the program said:\n" << readFile(output());
    // The file the stack was made from is gone: this is the stack's own copy.
    EXPECT_EQ(readFile(pathOfArgument(*opened)), kPlaceKML) << *opened;

    closeAndExpectCleanEnd(program, window);
}

TEST_F(SystemActionsPlay, ShowInFinderAsksTheFileManagerForTheHomeFolderFile)
{
    FileManagerStandIn fileManager;
    ASSERT_TRUE(fileManager.waitUntilOwned());
    Child program;
    const ::Window window = play(program);
    ASSERT_NE(window, 0u) << "no player window showing the card; the program said:\n" << readFile(output());

    clickButton(window, demostack::kFinderButton);
    ASSERT_TRUE(quortest::runUntil([&] { return !fileManager.calls().empty(); }, quortest::kGenerousSeconds))
        << "the file manager was not asked; the program said:\n"
        << readFile(output());
    gchar* uri = g_filename_to_uri((home() / "notes.txt").c_str(), nullptr, nullptr);
    const std::string expected = uri;
    g_free(uri);
    ASSERT_EQ(fileManager.calls().size(), 1u);
    EXPECT_EQ(fileManager.calls()[0].method, "ShowItems");
    EXPECT_EQ(fileManager.calls()[0].uris, std::vector<std::string> { expected });

    closeAndExpectCleanEnd(program, window);
}

TEST_F(SystemActionsPlay, QuittingAnotherApplicationEndsItsProcessByTerm)
{
    Child probe;
    ASSERT_TRUE(probe.start({ quitProbe().string(), "600" }, {}, folder.path / "probe.txt"));
    Child program;
    const ::Window window = play(program);
    ASSERT_NE(window, 0u) << "no player window showing the card; the program said:\n" << readFile(output());
    ASSERT_FALSE(probe.waitExit(0));

    clickButton(window, demostack::kQuitProbeButton);
    const std::optional<int> status = probe.waitExit(5);
    ASSERT_TRUE(status) << "\"Quit Probe\" still runs; the program said:\n" << readFile(output());
    EXPECT_EQ(*status, 128 + SIGTERM);

    closeAndExpectCleanEnd(program, window);
}

TEST_F(SystemActionsPlay, TheMovedStackIsFoundAndQuittingRunsItsCardsLeaveAction)
{
    Child program;
    const ::Window window = play(program);
    ASSERT_NE(window, 0u) << "no player window showing the card; the program said:\n" << readFile(output());

    clickButton(window, demostack::kOtherStackButton);
    // The stack opens in the player window (or one that takes its place).
    const Pixels otherCard = drawnOtherCard();
    ::Window shown = 0;
    int difference = 256;
    quortest::runUntil(
        [&] {
            for (::Window w : windowsOf(program.pid())) {
                const Geometry g = geometryOf(w);
                if (g.width < int(demostack::kCardWidth) || g.height < int(demostack::kCardHeight)) continue;
                difference = std::min(difference, quortest::largestDifference(cardShown(w), otherCard));
                if (difference <= kTolerance) shown = w;
            }
            return shown != 0 || program.waitExit(0).has_value();
        },
        60);
    ASSERT_NE(shown, 0u) << "Other.stack's card 1: largest difference " << difference << "; the program said:\n"
                         << readFile(output());

    const Frame mark = demostack::kOtherMarkFrame;
    clickCard(shown, mark.midX(), mark.midY());
    const std::optional<Mail> leaving = readMailURL(demostack::kLeaveMailURL);
    ASSERT_TRUE(leaving);
    EXPECT_TRUE(waitForRecorded([&](const std::string& line) { return readMailURL(line) == leaving; }))
        << recorderSays() << "; the program said:\n"
        << readFile(output());
    const std::optional<int> status = program.waitExit(kEndSeconds);
    ASSERT_TRUE(status) << "the program did not end on the quit action";
    EXPECT_EQ(*status, 0) << readFile(output());
    EXPECT_FALSE(hasSanitizerReport(readFile(output()))) << readFile(output());
}

} // namespace
