// The general pasteboard on X11's CLIPBOARD selection.
//
// Offering: a declaration takes the selection through GTK with one target per type (the
// picture types under their MIME names, strings as GTK's text targets, other types under their
// own names, process-local types never); GTK answers other programs' requests, asking us for
// the data of a target when one is requested, which runs the pasteboard's lazy read.
//
// Reading another program's contents does not go through GTK: GTK's selection reader waits in a
// nested main loop, has no size limit and keeps receiving an incremental transfer for as long as
// the owner keeps sending. We read on a connection of our own, blocking with a deadline and a
// byte budget, so that a hung or hostile owner costs one paste and a bounded amount of memory.
#include "platform/ui/PasteboardClipboard.h"

#include "platform/foundation/ProcessUnique.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/UTF8.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <gdk/gdkx.h>
#include <poll.h>

namespace plat {

namespace {

// What one read of another program's clipboard may take: the largest picture the decoders
// accept is 2^27 pixels, and no PNG or text anyone pastes comes near 2^27 bytes.
constexpr size_t kDefaultMaxBytes = size_t(1) << 27;
constexpr double kDefaultSeconds = 2;
// More targets than any program offers; a longer list is not read.
constexpr size_t kMaxTargets = 1024;
constexpr size_t kMaxTargetNameLength = 1024;

// Text targets we read, in order of preference (STRING is Latin-1).
constexpr const char* kUTF8Targets[] = { "UTF8_STRING", "text/plain;charset=utf-8", "text/plain" };
constexpr const char* kLatin1Target = "STRING";

struct Mapping {
    const char* type;
    const char* target;
};
const Mapping kMappings[] = {
    { PNGPasteboardType, "image/png" },
    { PDFPasteboardType, "application/pdf" },
    { TIFFPasteboardType, "image/tiff" },
};

struct ClipboardState {
    bool started = false;
    bool failed = false;
    // Our own connection and window for reading: their events are ours alone.
    Display* display = nullptr;
    ::Window window = None;
    Atom clipboard = None, targets = None, incr = None, property = None;
    // While we own the selection: the toolkit's window that holds it, and the declaration whose
    // types GTK offers (its targets' info numbers index `offered`).
    bool owned = false;
    ::Window ownWindow = None;
    uintptr_t generation = 0;
    bool setting = false;
    std::vector<std::string> offered;
    // Another program's contents: its window, the time it took the selection (0 unknown), and
    // its target names once read.
    ::Window foreignWindow = None;
    unsigned long foreignTime = 0;
    std::optional<std::vector<std::string>> foreignTargets;
    size_t maxBytes = kDefaultMaxBytes;
    double seconds = kDefaultSeconds;
};

ClipboardState& state()
{
    static ClipboardState* shared = new ClipboardState;
    return *shared;
}

Pasteboard* general() { return Pasteboard::generalPasteboard(); }

// MARK: Errors on our connection

// Target lists name atoms that may not exist: the errors of our connection are caught while a
// trap is set, everyone else's go to the handler that was there.
int (*previousErrorHandler)(Display*, XErrorEvent*) = nullptr;
bool trappedError = false;

int trapErrors(Display* display, XErrorEvent* error)
{
    if (display == state().display) {
        trappedError = true;
        return 0;
    }
    return previousErrorHandler ? previousErrorHandler(display, error) : 0;
}

struct ErrorTrap {
    ErrorTrap()
    {
        trappedError = false;
        previousErrorHandler = XSetErrorHandler(trapErrors);
    }
    ~ErrorTrap()
    {
        XSync(state().display, False);
        XSetErrorHandler(previousErrorHandler);
        previousErrorHandler = nullptr;
    }
    bool failed() const
    {
        XSync(state().display, False);
        return trappedError;
    }
};

// MARK: Offering our declaration

bool isProcessLocal(const std::string& type)
{
    const std::string suffix = "@" + processUniqueString();
    return type.size() >= suffix.size() && type.compare(type.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool isTextTarget(std::string_view name)
{
    if (name == kLatin1Target) return true;
    for (const char* target : kUTF8Targets)
        if (name == target) return true;
    return false;
}

void provideTarget(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer generation)
{
    ClipboardState& s = state();
    if (reinterpret_cast<uintptr_t>(generation) != s.generation || info >= s.offered.size()) return;
    const std::string type = s.offered[info];
    if (type == StringPasteboardType) {
        std::optional<std::string> text = general()->stringForType(type);
        if (text && text->size() <= size_t(INT_MAX) && isValidUTF8(*text))
            gtk_selection_data_set_text(selection, text->data(), gint(text->size()));
        return;
    }
    std::optional<Data> bytes = general()->dataForType(type);
    if (!bytes || bytes->size() > size_t(INT_MAX)) return;
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
        reinterpret_cast<const guchar*>(bytes->bytes()), gint(bytes->size()));
}

void clearedTargets(GtkClipboard*, gpointer generation)
{
    ClipboardState& s = state();
    // Our own next declaration replaces the contents through here too.
    if (s.setting || reinterpret_cast<uintptr_t>(generation) != s.generation) return;
    // GTK lost the selection: see who holds it now.
    DesktopClipboard::sync(*general());
}

void takeSelection(const std::vector<std::string>& types)
{
    ClipboardState& s = state();
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    std::vector<std::string> offered;
    for (const std::string& type : types) {
        if (isProcessLocal(type) || type.empty() || type.find('\0') != std::string::npos) continue;
        guint info = guint(offered.size());
        offered.push_back(type);
        if (type == StringPasteboardType) {
            gtk_target_list_add_text_targets(list, info);
            continue;
        }
        const char* target = type.c_str();
        for (const Mapping& m : kMappings)
            if (type == m.type) target = m.target;
        gtk_target_list_add(list, gdk_atom_intern(target, FALSE), 0, info);
    }
    gint count = 0;
    GtkTargetEntry* table = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    static GtkTargetEntry none {};

    s.offered = std::move(offered);
    ++s.generation;
    s.setting = true;
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
    bool taken = gtk_clipboard_set_with_data(clipboard, table ? table : &none, guint(count), provideTarget,
        clearedTargets, reinterpret_cast<gpointer>(s.generation));
    s.setting = false;
    gtk_target_table_free(table, count);

    s.foreignWindow = None;
    s.foreignTime = 0;
    s.foreignTargets.reset();
    s.owned = taken;
    // GTK has made sure of the new owner with a round trip, so our connection sees it too.
    s.ownWindow = taken ? XGetSelectionOwner(s.display, s.clipboard) : None;
    if (!taken) log("The clipboard could not be taken: other programs keep seeing what they copied");
}

// MARK: Reading another program's contents

using Clock = std::chrono::steady_clock;

// Waits on our connection for an event that `wanted` accepts, until `deadline`; others are
// dropped (they belong to reads that gave up).
bool waitForEvent(XEvent& event, const std::function<bool(const XEvent&)>& wanted, Clock::time_point deadline)
{
    Display* d = state().display;
    for (;;) {
        while (XPending(d)) {
            XNextEvent(d, &event);
            if (wanted(event)) return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd fd { ConnectionNumber(d), POLLIN, 0 };
        poll(&fd, 1, int(std::min<long long>(left, INT_MAX)));
    }
}

struct SelectionValue {
    Atom type = None;
    int format = 0;
    std::vector<uint8_t> bytes; // format 8
    std::vector<unsigned long> items; // format 32
};

// Appends what the property holds now and deletes it; false when the budget would be passed.
// `empty` answers whether the property held nothing (the end of an incremental transfer).
bool takeProperty(SelectionValue& value, bool* empty)
{
    ClipboardState& s = state();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(
            s.display, s.window, s.property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after, &data)
        != Success)
        return false;
    if (data) XFree(data);
    size_t have = value.bytes.size() + value.items.size() * 4;
    if (after > s.maxBytes || have + after > s.maxBytes) {
        XDeleteProperty(s.display, s.window, s.property);
        return false;
    }
    data = nullptr;
    if (XGetWindowProperty(s.display, s.window, s.property, 0, long((after + 3) / 4), True, AnyPropertyType, &type,
            &format, &count, &after, &data)
        != Success)
        return false;
    bool ok = true;
    if (type != s.incr && value.type == None) {
        value.type = type;
        value.format = format;
    }
    if (count > 0 && data) {
        if (format == 8 && (value.format == 8 || type == s.incr)) {
            value.bytes.insert(value.bytes.end(), data, data + count);
        } else if (format == 32 && value.format == 32) {
            // Xlib hands 32-bit items over as longs.
            auto* items = reinterpret_cast<unsigned long*>(data);
            value.items.insert(value.items.end(), items, items + count);
        } else {
            ok = false; // 16-bit items, or a change of format within a transfer: not ours to read
        }
    }
    if (data) XFree(data);
    if (empty) *empty = count == 0;
    return ok;
}

// Asks the selection's owner for `target` and waits for the whole value, within the deadline and
// the byte budget.
std::optional<SelectionValue> readSelection(Atom target)
{
    ClipboardState& s = state();
    Display* d = s.display;
    auto deadline
        = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s.seconds));
    // What earlier reads left behind (late answers, incremental chunks) goes first.
    XSync(d, False);
    XEvent event;
    while (XPending(d)) XNextEvent(d, &event);
    XDeleteProperty(d, s.window, s.property);
    XConvertSelection(d, s.clipboard, target, s.property, s.window, CurrentTime);
    XFlush(d);
    bool answered = waitForEvent(
        event,
        [&](const XEvent& e) {
            return e.type == SelectionNotify && e.xselection.requestor == s.window
                && e.xselection.selection == s.clipboard && e.xselection.target == target;
        },
        deadline);
    if (!answered || event.xselection.property == None) return std::nullopt;

    SelectionValue value;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, s.window, s.property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after, &data)
        != Success)
        return std::nullopt;
    if (data) XFree(data);
    if (type != s.incr) {
        if (!takeProperty(value, nullptr)) return std::nullopt;
        return value;
    }
    // An incremental transfer: deleting the property asks for each next chunk; an empty chunk
    // ends it.
    XDeleteProperty(d, s.window, s.property);
    XFlush(d);
    value.format = 8;
    for (;;) {
        bool chunk = waitForEvent(
            event,
            [&](const XEvent& e) {
                return e.type == PropertyNotify && e.xproperty.window == s.window && e.xproperty.atom == s.property
                    && e.xproperty.state == PropertyNewValue;
            },
            deadline);
        if (!chunk) {
            XDeleteProperty(d, s.window, s.property);
            return std::nullopt;
        }
        bool empty = false;
        if (!takeProperty(value, &empty)) return std::nullopt;
        XFlush(d);
        if (empty) return value;
    }
}

const std::vector<std::string>& foreignTargetNames()
{
    ClipboardState& s = state();
    if (s.foreignTargets) return *s.foreignTargets;
    s.foreignTargets.emplace();
    if (s.foreignWindow == None) return *s.foreignTargets;
    std::optional<SelectionValue> value = readSelection(s.targets);
    if (!value || value->format != 32 || value->items.empty() || value->items.size() > kMaxTargets)
        return *s.foreignTargets;
    std::vector<Atom> atoms(value->items.begin(), value->items.end());
    std::vector<char*> names(atoms.size(), nullptr);
    bool named;
    {
        ErrorTrap trap;
        named = XGetAtomNames(s.display, atoms.data(), int(atoms.size()), names.data()) && !trap.failed();
    }
    for (char* name : names) {
        if (!name) continue;
        if (named && std::strlen(name) <= kMaxTargetNameLength) s.foreignTargets->push_back(name);
        XFree(name);
    }
    return *s.foreignTargets;
}

bool offersTarget(const char* target)
{
    const std::vector<std::string>& names = foreignTargetNames();
    return std::find(names.begin(), names.end(), target) != names.end();
}

std::optional<Data> readTarget(const std::string& target)
{
    if (!offersTarget(target.c_str())) return std::nullopt;
    // The name is one of the owner's targets, so the atom exists: nothing new is made on the
    // server for names other programs choose.
    Atom atom = XInternAtom(state().display, target.c_str(), True);
    if (atom == None) return std::nullopt;
    std::optional<SelectionValue> value = readSelection(atom);
    if (!value || value->format != 8) return std::nullopt;
    return Data(value->bytes.data(), value->bytes.size());
}

bool start()
{
    ClipboardState& s = state();
    if (s.started) return !s.failed;
    s.started = true;
    GdkDisplay* gdk = gdk_display_get_default();
    if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) {
        s.failed = true;
        return false;
    }
    s.display = XOpenDisplay(DisplayString(gdk_x11_display_get_xdisplay(gdk)));
    if (!s.display) {
        log("The clipboard's reading connection could not be opened: the pasteboard stays in the program");
        s.failed = true;
        return false;
    }
    s.window = XCreateSimpleWindow(s.display, DefaultRootWindow(s.display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(s.display, s.window, PropertyChangeMask);
    s.clipboard = XInternAtom(s.display, "CLIPBOARD", False);
    s.targets = XInternAtom(s.display, "TARGETS", False);
    s.incr = XInternAtom(s.display, "INCR", False);
    s.property = XInternAtom(s.display, "QUORVANE_CLIPBOARD", False);
    XSync(s.display, False);

    // Another program taking the selection, or changing what it offers.
    gdk_display_request_selection_notification(gdk, GDK_SELECTION_CLIPBOARD);
    GtkClipboard* clipboard = gtk_clipboard_get_for_display(gdk, GDK_SELECTION_CLIPBOARD);
    g_signal_connect(clipboard, "owner-change", G_CALLBACK(+[](GtkClipboard*, GdkEvent* event, gpointer) {
        ClipboardState& s = state();
        Pasteboard& board = *general();
        DesktopClipboard::sync(board);
        if (s.owned) return;
        // The same window taking the selection again (a program copying twice) shows only in
        // the time.
        unsigned long time = event->owner_change.selection_time;
        if (s.foreignTime != 0 && time != s.foreignTime) {
            s.foreignTargets.reset();
            DesktopClipboard::changedOnDesktop(board);
        }
        s.foreignTime = time;
    }),
        nullptr);
    return true;
}

} // namespace

bool DesktopClipboard::serves(const Pasteboard* board)
{
    return board->name() == GeneralPasteboardName && Thread::isMainThread() && toolkitIsRunning() && start();
}

void DesktopClipboard::sync(Pasteboard& board)
{
    ClipboardState& s = state();
    if (!start()) return;
    std::vector<std::string> types;
    bool offer;
    bool onDesktop;
    {
        std::lock_guard lock(board.mutex_);
        offer = board.needsOffer_;
        board.needsOffer_ = false;
        if (offer) types = board.types_;
        onDesktop = board.onDesktop_;
    }
    if (offer) {
        takeSelection(types);
        return;
    }
    ::Window current = XGetSelectionOwner(s.display, s.clipboard);
    if (s.owned) {
        if (current == s.ownWindow) return;
        s.owned = false;
        s.ownWindow = None;
    } else if (onDesktop && current == s.foreignWindow) {
        return;
    } else if (!onDesktop && current == None) {
        // Nobody holds the selection and nothing of ours was offered: our (empty) contents stand.
        return;
    }
    s.foreignWindow = current;
    s.foreignTime = 0;
    s.foreignTargets.reset();
    if (onDesktop)
        changedOnDesktop(board);
    else
        tookContents(board);
}

void DesktopClipboard::tookContents(Pasteboard& board) { board.desktopTookContents(); }

void DesktopClipboard::changedOnDesktop(Pasteboard& board)
{
    std::lock_guard lock(board.mutex_);
    ++board.changeCount_;
}

std::vector<std::string> DesktopClipboard::foreignTypes()
{
    std::vector<std::string> types;
    auto add = [&](std::string type) {
        if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(std::move(type));
    };
    for (const std::string& name : foreignTargetNames()) {
        if (name == "TARGETS" || name == "TIMESTAMP" || name == "MULTIPLE" || name == "SAVE_TARGETS" || name == "DELETE"
            || name == "INSERT_SELECTION" || name == "INSERT_PROPERTY" || name == "TEXT" || name == "COMPOUND_TEXT"
            || isProcessLocal(name))
            continue;
        if (isTextTarget(name)) {
            add(StringPasteboardType);
            continue;
        }
        std::string type = name;
        for (const Mapping& m : kMappings)
            if (name == m.target) type = m.type;
        add(std::move(type));
    }
    return types;
}

std::optional<Data> DesktopClipboard::foreignData(const std::string& type)
{
    if (type == StringPasteboardType) {
        std::optional<std::string> text = foreignString();
        if (!text) return std::nullopt;
        return Data(std::string_view(*text));
    }
    if (isProcessLocal(type) || type.empty() || type.find('\0') != std::string::npos) return std::nullopt;
    std::string target = type;
    for (const Mapping& m : kMappings)
        if (type == m.type) target = m.target;
    return readTarget(target);
}

std::optional<std::string> DesktopClipboard::foreignString()
{
    for (const char* target : kUTF8Targets) {
        if (!offersTarget(target)) continue;
        std::optional<Data> bytes = readTarget(target);
        if (!bytes) return std::nullopt;
        std::string text(bytes->view());
        if (!isValidUTF8(text)) return std::nullopt;
        return text;
    }
    if (!offersTarget(kLatin1Target)) return std::nullopt;
    std::optional<Data> bytes = readTarget(kLatin1Target);
    if (!bytes) return std::nullopt;
    std::string text;
    text.reserve(bytes->size());
    for (uint8_t c : bytes->span()) {
        if (c < 0x80) {
            text += char(c);
        } else {
            text += char(0xC0 | (c >> 6));
            text += char(0x80 | (c & 0x3F));
        }
    }
    return text;
}

void DesktopClipboard::setLimits(size_t maxBytes, double seconds)
{
    ClipboardState& s = state();
    s.maxBytes = maxBytes ? maxBytes : kDefaultMaxBytes;
    s.seconds = seconds > 0 ? seconds : kDefaultSeconds;
}

} // namespace plat
