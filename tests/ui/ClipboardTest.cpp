// The general pasteboard as the desktop's clipboard, with xclip as the other program: what we
// declare it reads (lazily made, process-local types left out), what it copies we read, and
// owners that hang or flood cost a bounded wait and a bounded amount of memory.
// gtest before Xlib, whose macros (None, Bool) would clash with its names.
// clang-format off
// gtest before X11's headers, which define None as a macro.
#include <gtest/gtest.h>
// clang-format on

#include "platform/foundation/ProcessUnique.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Task.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/ui/Pasteboard.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/ui/XclipSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <atomic>
#include <fstream>
#include <functional>
#include <gtk/gtk.h>
#include <map>
#include <poll.h>
#include <sstream>
#include <thread>
#include <unistd.h>

using plat::Data;
using plat::Pasteboard;
using plat::Ref;

namespace {

// Makes a PNG of one solid colour. Tests call it again with the same size and compare the bytes,
// so equal sizes have to encode to equal data.
Data pngBytes(size_t width, size_t height)
{
    auto bitmap
        = plat::BitmapContext::create(nullptr, width, height, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    bitmap->setRGBFillColor(0.9, 0.3, 0.1, 1);
    bitmap->fillRect(plat::Rect(0, 0, double(width), double(height)));
    return bitmap->createImage()->encode(plat::ImageFileType::PNG);
}

// Gives each type it is asked for ("<type> data", the string type a non-ASCII text) and counts.
class LazyOwner : public plat::PasteboardOwner {
public:
    // Counts the requests for each type, which shows whether a value was made lazily and just
    // once. A type that was not asked for has no entry.
    std::map<std::string, int> asked;
    int told = 0;
    void pasteboardProvideDataForType(Pasteboard* board, const std::string& type) override
    {
        ++asked[type];
        // The text has characters outside ASCII, so a wrong encoding on the way to the other
        // program would show.
        if (type == plat::StringPasteboardType)
            board->setStringForType("Grüße, 世界", type);
        else if (type == plat::PNGPasteboardType)
            board->setDataForType(pngBytes(6, 4), type);
        else
            board->setDataForType(Data(std::string_view(type + " data")), type);
    }
    void pasteboardChangedOwner(Pasteboard*) override { ++told; }
};

struct ClipboardFixture : testing::Test {
    Pasteboard* board = Pasteboard::generalPasteboard();
    testsupport::TemporaryFolder folder { "quor-clipboard" };
    // The xclip processes started by a test. Each one stays alive to hold its contents, so
    // TearDown has to end them.
    std::vector<Ref<plat::Task>> writers;

    // Zero means not connected, as GLib's handler ids are not zero. SetUp can stop at its first
    // check, and TearDown runs even then.
    gulong wakeHandler = 0;

    void SetUp() override
    {
        ASSERT_TRUE(quortest::xclipPath()) << "xclip is not installed";
        // The toolkit's notices are not run-loop work: a waiting test is woken after each one.
        wakeHandler = g_signal_connect(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "owner-change",
            G_CALLBACK(+[](GtkClipboard*, GdkEvent*, gpointer) { plat::RunLoop::main()->performBlock([] {}); }),
            nullptr);
    }
    void TearDown() override
    {
        if (wakeHandler) g_signal_handler_disconnect(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), wakeHandler);
        for (const Ref<plat::Task>& writer : writers) {
            // Ending the process and then waiting for it means that no holder is left when the
            // clipboard is cleared below.
            writer->terminate();
            writer->waitUntilExit();
        }
        // The clipboard goes back to us, empty, for the tests after this one.
        board->clearContents();
        // The limits belong to the whole process, so the ones a test has set must not stay in
        // force for the tests that follow.
        Pasteboard::setDesktopReadLimitsForTesting(0, 0);
    }

    // Asks as another program would, through xclip, and gives nullopt when the target can't be
    // had.
    std::optional<std::string> xclipOutput(const std::string& target)
    {
        return quortest::xclipOutput(folder.path, target);
    }

    // Starts xclip holding `bytes` under `target` (its text targets without one) and waits until
    // `seen` holds (by default: our pasteboard has seen it take the clipboard).
    void xclipHolds(const std::string& bytes, const std::string& target = {}, std::function<bool()> seen = {})
    {
        // Read before xclip starts. Read afterwards, the count might already include the takeover,
        // and the wait below would run out.
        int64_t before = board->changeCount();
        // The number of writers so far gives each holder its own input name: "in0", then "in1" and
        // so on.
        Ref<plat::Task> task
            = quortest::xclipStartHolding(folder.path, "in" + std::to_string(writers.size()), bytes, target);
        // A failed assertion leaves just this helper; the calling test goes on to its next line.
        ASSERT_TRUE(task);
        // Stored before the wait, so that TearDown ends the process even if the wait fails.
        writers.push_back(task);
        if (!seen) seen = [&] { return board->changeCount() > before; };
        ASSERT_TRUE(quortest::runMainUntil(seen));
    }
};

TEST_F(ClipboardFixture, OtherProgramsReadWhatWeDeclareMadeOnDemand)
{
    auto owner = plat::make<LazyOwner>();
    const std::string local = "BTRegionEditingTool_BTImageRegion@" + plat::processUniqueString();
    board->declareTypes(
        { local, "BTArchivedImageRegionPboardType", plat::PNGPasteboardType, plat::StringPasteboardType }, owner);
    // Declaring promises the types without making any of them, so the owner has not been asked
    // yet.
    EXPECT_TRUE(owner->asked.empty());

    // TARGETS is the X selection target that answers with the list of types on offer.
    std::optional<std::string> targets = xclipOutput("TARGETS");
    ASSERT_TRUE(targets);
    for (const char* offered : { "image/png", "UTF8_STRING", "BTArchivedImageRegionPboardType" })
        EXPECT_NE(targets->find(offered), std::string::npos) << offered << " in\n" << *targets;
    // The search uses the name without its process suffix, so the type would be found however its
    // end was written.
    EXPECT_EQ(targets->find("BTRegionEditingTool_BTImageRegion"), std::string::npos) << "process-local";
    EXPECT_EQ(targets->find(plat::PNGPasteboardType), std::string::npos) << "offered under its MIME name";

    EXPECT_EQ(xclipOutput("image/png"), std::string(pngBytes(6, 4).view()));
    EXPECT_EQ(xclipOutput("UTF8_STRING"), "Grüße, 世界");
    EXPECT_EQ(xclipOutput("BTArchivedImageRegionPboardType"), "BTArchivedImageRegionPboardType data");
    // The second read of the same target has to be served from the value already made; the count
    // of 1 for PNG below depends on it.
    EXPECT_EQ(xclipOutput("image/png"), std::string(pngBytes(6, 4).view()));
    // The type is refused without troubling the owner, which is why it has no entry in the counts
    // that follow.
    EXPECT_EQ(xclipOutput(local), std::nullopt);
    EXPECT_EQ(owner->asked,
        (std::map<std::string, int> { { "BTArchivedImageRegionPboardType", 1 }, { plat::PNGPasteboardType, 1 },
            { plat::StringPasteboardType, 1 } }))
        << "each type made once, whoever reads it";

    // Our own reads stay in the process, the process-local type included.
    EXPECT_EQ(board->dataForType(local), Data(std::string_view(local + " data")));
    EXPECT_EQ(board->types().size(), 4u);
    EXPECT_EQ(owner->told, 0);
}

TEST_F(ClipboardFixture, WhatAnotherProgramCopiesIsReadAndOurOwnerHearsOfIt)
{
    auto owner = plat::make<LazyOwner>();
    board->declareTypes({ plat::StringPasteboardType }, owner);
    const int64_t ours = board->changeCount();

    // The size differs from the 6 by 4 image LazyOwner makes, so one can't be mistaken for the
    // other.
    const Data png = pngBytes(9, 5);
    // The owner hears of it as soon as it happens, without anyone reading the pasteboard.
    xclipHolds(std::string(png.view()), "image/png", [&] { return owner->told > 0; });
    EXPECT_EQ(owner->told, 1);
    // The one reference left is the test's own.
    EXPECT_EQ(owner->retainCount(), 1u) << "the pasteboard let go of it";
    EXPECT_GT(board->changeCount(), ours);
    // The list is replaced, not added to: our string type is gone, and image/png appears under the
    // pasteboard's own name for it.
    EXPECT_EQ(board->types(), (std::vector<std::string> { plat::PNGPasteboardType }));
    EXPECT_EQ(board->dataForType(plat::PNGPasteboardType), png);
    EXPECT_EQ(board->stringForType(plat::StringPasteboardType), std::nullopt);
    auto image = plat::PlatformImage::createWithPasteboard(board);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 9);
    EXPECT_FALSE(board->setDataForType(png, plat::PNGPasteboardType)) << "their types are not ours to set";

    int64_t count = board->changeCount();
    xclipHolds("Grüße aus xclip");
    EXPECT_GT(board->changeCount(), count);
    // PNG comes first in the order of preference but is no longer on offer, so the answer is the
    // next type that is.
    EXPECT_EQ(board->availableTypeFromArray({ plat::PNGPasteboardType, plat::StringPasteboardType }),
        plat::StringPasteboardType);
    EXPECT_EQ(board->stringForType(plat::StringPasteboardType), "Grüße aus xclip");
    EXPECT_EQ(board->dataForType(plat::StringPasteboardType), Data(std::string_view("Grüße aus xclip")));

    xclipHolds("archive bytes", "BTArchivedImageRegionPboardType");
    EXPECT_EQ(board->types(), (std::vector<std::string> { "BTArchivedImageRegionPboardType" }));
    EXPECT_EQ(board->dataForType("BTArchivedImageRegionPboardType"), Data(std::string_view("archive bytes")));
    EXPECT_EQ(board->dataForType("NotOffered"), std::nullopt);

    // A type named as our process-local ones is not taken from another program.
    const std::string local = "BTRegionEditingTool_BTImageRegion@" + plat::processUniqueString();
    // The name ends in this very process's unique string and is still turned away, so the name
    // alone does not make a type ours. The default wait applies: the change is counted even though
    // no type comes of it.
    xclipHolds("12345678", local);
    EXPECT_TRUE(board->types().empty());
    EXPECT_EQ(board->dataForType(local), std::nullopt);
    // Puts a readable type back on the clipboard. Otherwise the other thread below would see
    // nothing simply because there was nothing to see.
    xclipHolds("archive bytes", "BTArchivedImageRegionPboardType");

    // Other threads see nothing of another program's contents.
    std::vector<std::string> typesElsewhere { "unset" };
    std::optional<Data> dataElsewhere = Data();
    // The main thread waits in join meanwhile, so these reads must finish without its help. The
    // join also makes the results ready to read here.
    std::thread([&] {
        typesElsewhere = board->types();
        dataElsewhere = board->dataForType("BTArchivedImageRegionPboardType");
    }).join();
    EXPECT_TRUE(typesElsewhere.empty());
    EXPECT_EQ(dataElsewhere, std::nullopt);

    // Declaring takes the clipboard back, also from another thread (through the main loop).
    board->declareTypes({ "Ours" });
    board->setStringForType("again", "Ours");
    EXPECT_EQ(xclipOutput("Ours"), "again");
    std::thread([&] {
        board->declareTypes({ "FromThread" });
        board->setStringForType("made elsewhere", "FromThread");
    }).join();
    // The declaration made on the other thread reaches the clipboard through the main loop, so one
    // pass has to run before xclip can read it.
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(xclipOutput("FromThread"), "made elsewhere");
}

// An owner of our making on a connection of its own: it answers TARGETS with image/png, and
// image/png as `mode` says.
class HostileOwner {
public:
    // Silent leaves every request unanswered, TARGETS included. The other two list image/png
    // properly and differ in how they deliver it.
    enum class Mode { Silent, Oversized, EndlessIncrements };
    explicit HostileOwner(Mode mode)
        : mode_(mode)
    {
        // A connection of its own makes this owner look like another program to the X server,
        // though it runs in the same process.
        display_ = XOpenDisplay(nullptr);
        // The window is never shown; a selection just needs a window as its owner.
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
        XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
        // The round trip makes sure the server has handled the change of owner before the
        // constructor returns, as the test checks the change count right after.
        XSync(display_, False);
        // Started last: from here until the join the connection is used by this thread alone, as
        // Xlib needs unless its locking is turned on.
        thread_ = std::thread([this] { serve(); });
    }
    ~HostileOwner()
    {
        // The order is fixed: set the flag, wait for the thread, then close the connection it was
        // using. The thread's poll times out after 20 milliseconds, so it sees the flag even when
        // no event comes.
        stop_ = true;
        thread_.join();
        XCloseDisplay(display_);
    }
    int requests() const { return requests_; }

private:
    void serve()
    {
        Atom targets = XInternAtom(display_, "TARGETS", False);
        Atom png = XInternAtom(display_, "image/png", False);
        Atom incr = XInternAtom(display_, "INCR", False);
        std::vector<unsigned char> chunk(16384, 0x5A);
        ::Window incrWindow = None;
        Atom incrProperty = None;
        while (!stop_) {
            pollfd fd { ConnectionNumber(display_), POLLIN, 0 };
            // The timeout is there for the stop flag; without it the thread would sleep until the
            // next event.
            poll(&fd, 1, 20);
            // Xlib may have read several events from the socket at once, and poll can't see those,
            // so its queue is emptied before the next poll.
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == PropertyNotify && event.xproperty.window == incrWindow
                    && event.xproperty.atom == incrProperty && event.xproperty.state == PropertyDelete) {
                    // In an incremental transfer the reader deletes the property to ask for more,
                    // and an empty chunk marks the end. This writes a full chunk every time, so
                    // the end does not come. Sixteen chunks of 16384 bytes already make up the
                    // test's 256 KiB limit.
                    XChangeProperty(
                        display_, incrWindow, incrProperty, png, 8, PropModeReplace, chunk.data(), int(chunk.size()));
                    continue;
                }
                if (event.type != SelectionRequest) continue;
                // Counted before the mode is looked at, so requests that get no answer count too.
                ++requests_;
                XSelectionRequestEvent& request = event.xselectionrequest;
                if (mode_ == Mode::Silent) continue;
                // The reply repeats the request's fields so that the requestor can match the two.
                // It goes out after the property is written, so the data is in place when the
                // requestor looks.
                XEvent reply {};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = request.requestor;
                reply.xselection.selection = request.selection;
                reply.xselection.target = request.target;
                reply.xselection.property = request.property;
                reply.xselection.time = request.time;
                if (request.target == targets) {
                    // Format 32 means an array of C longs to Xlib, whatever their size in memory,
                    // and an Atom is an unsigned long, so the array can be passed as it stands.
                    Atom offered[] = { targets, png };
                    XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(offered), 2);
                } else if (request.target == png && mode_ == Mode::Oversized) {
                    // One mebibyte in a single piece, four times the limit the test sets.
                    std::vector<unsigned char> big(1 << 20, 0x5A);
                    XChangeProperty(display_, request.requestor, request.property, png, 8, PropModeReplace, big.data(),
                        int(big.size()));
                } else if (request.target == png) {
                    // Announces an incremental transfer and sends a chunk each time the last one
                    // is taken, without end.
                    long size = 1 << 20;
                    incrWindow = request.requestor;
                    incrProperty = request.property;
                    // Deletions on the requestor's window are reported only to those who ask for
                    // them. Asking before the announcement means that the first one can't be
                    // missed.
                    XSelectInput(display_, incrWindow, PropertyChangeMask);
                    XChangeProperty(display_, request.requestor, request.property, incr, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&size), 1);
                } else {
                    // A property of None is how a selection owner refuses a target.
                    reply.xselection.property = None;
                }
                XSendEvent(display_, request.requestor, False, 0, &reply);
                XFlush(display_);
            }
        }
    }

    Mode mode_;
    Display* display_ = nullptr;
    ::Window window_ = None;
    Atom clipboard_ = None;
    std::thread thread_;
    // The flag and the counter are shared between the test's thread and the serving one, hence
    // atomic.
    std::atomic<bool> stop_ { false };
    std::atomic<int> requests_ { 0 };
};

TEST_F(ClipboardFixture, OwnersThatHangOrFloodGiveNothingWithinTheLimits)
{
    // Caps a read at 256 KiB and its wait at 0.5, which keeps the test short. TearDown undoes
    // both.
    Pasteboard::setDesktopReadLimitsForTesting(256 * 1024, 0.5);
    struct Row {
        const char* what;
        HostileOwner::Mode mode;
        std::vector<std::string> types;
    };
    // The silent owner gives no types because even the list of them goes unanswered. The other two
    // do list PNG; it is the data that can't be had.
    const Row rows[] = {
        { "an owner that never answers", HostileOwner::Mode::Silent, {} },
        { "one value beyond the byte limit", HostileOwner::Mode::Oversized, { plat::PNGPasteboardType } },
        { "an incremental transfer without end", HostileOwner::Mode::EndlessIncrements, { plat::PNGPasteboardType } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Takes the clipboard back from the row before, so that the next owner's arrival is a
        // change of its own.
        board->declareTypes({ "Ours" });
        int64_t count = board->changeCount();
        HostileOwner owner(row.mode);
        // No main-loop pass has run since the owner took over, so asking for the count has to be
        // enough to notice it.
        EXPECT_GT(board->changeCount(), count);
        EXPECT_EQ(board->types(), row.types);
        EXPECT_EQ(board->dataForType(plat::PNGPasteboardType), std::nullopt);
        EXPECT_FALSE(plat::PlatformImage::createWithPasteboard(board));
        // At least one request reached the owner, so the empty results come from asking it and not
        // from skipping the read.
        EXPECT_GE(owner.requests(), 1);
    }
}

} // namespace
