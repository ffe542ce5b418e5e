// Input methods: one toolkit input-method context per window, serving the window's first
// responder when it is a text view, and the toolkit key events that travel with our key events
// so the context can see them when the event reaches the view.
#include "platform/runtime/ObjectEndHooks.h"
#include "platform/text/UTF8.h"
#include "platform/ui/Event.h"
#include "platform/ui/TextView.h"
#include "platform/ui/TextViewPrivate.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>

namespace plat {

namespace {

// MARK: Toolkit key events beside our events

std::mutex& keyEventsLock()
{
    static std::mutex lock;
    return lock;
}

// Maps an event's address to the table's own copy of its toolkit key event. The address is only a
// key and keeps nothing alive, so keyEventEnded has to remove the entry. Otherwise a later object
// at the same address would find an old key. Hold keyEventsLock() for each access.
std::unordered_map<const Object*, GdkEvent*>& keyEvents()
{
    static std::unordered_map<const Object*, GdkEvent*> table;
    return table;
}

// Runs for an object that is ending and uses it only as a lookup key, so objects without an entry
// pass through. The copy leaves the table under the lock and is freed once the lock is released.
void keyEventEnded(const Object* object)
{
    GdkEvent* copy = nullptr;
    {
        std::lock_guard lock(keyEventsLock());
        auto it = keyEvents().find(object);
        if (it == keyEvents().end()) return;
        copy = it->second;
        keyEvents().erase(it);
    }
    gdk_event_free(copy);
}

// MARK: Contexts

// The longest stretch of the caret's paragraph handed to the context on each side of the caret.
constexpr uint64_t kSurroundingLimit = 4096;

// The record owns one reference to the context, dropped in inputMethodWindowFreed. `focused`
// mirrors the last focus call made to the context, which keeps focus-in and focus-out paired.
struct Record {
    GtkIMContext* context = nullptr;
    bool focused = false;
    GdkRectangle cursor {};
};

// Map elements keep their address while other windows come and go, so the pointers recordOf hands
// out stay valid until that window's own record is erased.
std::map<const Window*, Record>& records()
{
    static std::map<const Window*, Record> table;
    return table;
}

// The text view the window's context serves now: its first responder, when that is one.
TextView* clientOf(Window* window)
{
    if (!window) return nullptr;
    return objectCast<TextView>(window->firstResponder());
}

// The signals carry a bare window pointer. It is looked up by address before anything reads
// through it, and a window without a record gives null, which clientOf passes on as null.
Window* windowOfContext(gpointer data)
{
    auto* window = static_cast<Window*>(data);
    return records().count(window) ? window : nullptr;
}

void committed(GtkIMContext*, const char* text, gpointer data)
{
    Ref<TextView> view(clientOf(windowOfContext(data)));
    if (!view || !text) return;
    view->insertText(text);
}

void preeditChanged(GtkIMContext* context, gpointer data)
{
    Ref<TextView> view(clientOf(windowOfContext(data)));
    if (!view) return;
    gchar* text = nullptr;
    gint cursor = 0;
    gtk_im_context_get_preedit_string(context, &text, nullptr, &cursor);
    std::string preedit = text ? text : "";
    g_free(text);
    // The context counts characters; our ranges count UTF-16 units.
    std::u16string units = utf16FromUTF8(preedit);
    // Walks `cursor` characters and counts units, a surrogate pair being two: with one emoji
    // between "a" and "b", cursor 2 gives 1, then 3. A cursor past the end stops at the end.
    uint64_t at = 0;
    for (gint i = 0; i < cursor && at < units.size(); ++i)
        at += textview::isHighSurrogate(units[at]) && at + 1 < units.size() ? 2 : 1;
    if (preedit.empty()) {
        // The composition ended without a commit (or before one): its characters go.
        if (view->hasMarkedText()) view->setMarkedText(std::string_view(), Range {});
        return;
    }
    view->setMarkedText(preedit, Range { at, 0 });
}

// The caret's paragraph, at most kSurroundingLimit units on each side, with the caret's place.
struct Surrounding {
    Range range; // of the text, in UTF-16 units
    std::string utf8;
    // Counts UTF-8 bytes from the start of `utf8`, not units: after a single "é" it is 2.
    size_t caretByte = 0;
};

// Scans outwards from the caret to the nearest paragraph end or the limit. For "ab\ncd" with the
// caret at 4, the range is { 3, 2 }, the text "cd" and the caret byte 1.
Surrounding surroundingOf(TextView& view)
{
    const std::u16string& s = view.textStorage()->characters();
    uint64_t caret = std::min<uint64_t>(view.selectedRange().location, s.size());
    auto isEnd = [](char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2029; };
    uint64_t start = caret, end = caret;
    while (start > 0 && !isEnd(s[start - 1]) && caret - start < kSurroundingLimit) --start;
    while (end < s.size() && !isEnd(s[end]) && end - caret < kSurroundingLimit) ++end;
    // The limit can stop a scan between the halves of a surrogate pair, which has no UTF-8 form of
    // its own, so both ends are put on character boundaries.
    start = textview::characterBoundary(s, start);
    if (end < s.size()) end = textview::characterBoundary(s, end);
    Surrounding out;
    out.range = { start, end - start };
    out.utf8 = utf8FromUTF16(std::u16string_view(s).substr(start, end - start));
    out.caretByte = utf8FromUTF16(std::u16string_view(s).substr(start, caret - start)).size();
    return out;
}

gboolean retrieveSurrounding(GtkIMContext* context, gpointer data)
{
    TextView* view = clientOf(windowOfContext(data));
    if (!view) return FALSE;
    Surrounding around = surroundingOf(*view);
    gtk_im_context_set_surrounding(context, around.utf8.c_str(), gint(around.utf8.size()), gint(around.caretByte));
    return TRUE;
}

// A negative offset starts before the caret: in "abc" with the caret at 3, offset -1 and count 1
// remove the "c". A request reaching outside the surrounding range is answered FALSE and deletes
// nothing.
gboolean deleteSurrounding(GtkIMContext*, gint offset, gint count, gpointer data)
{
    Ref<TextView> view(clientOf(windowOfContext(data)));
    if (!view || count < 0) return FALSE;
    // Offsets count characters from the caret, within the surrounding text handed out.
    Surrounding around = surroundingOf(*view);
    const std::u16string& s = view->textStorage()->characters();
    uint64_t caret = std::min<uint64_t>(view->selectedRange().location, s.size());
    // Moves by whole characters in either direction, taking a surrogate pair as one step of two
    // units, and gives nothing if it would leave the surrounding range.
    auto step = [&](uint64_t at, gint characters) -> std::optional<uint64_t> {
        while (characters > 0) {
            if (at >= around.range.end()) return std::nullopt;
            at += textview::isHighSurrogate(s[at]) && at + 1 < s.size() && textview::isLowSurrogate(s[at + 1]) ? 2 : 1;
            --characters;
        }
        while (characters < 0) {
            if (at <= around.range.location) return std::nullopt;
            at -= at >= 2 && textview::isLowSurrogate(s[at - 1]) && textview::isHighSurrogate(s[at - 2]) ? 2 : 1;
            ++characters;
        }
        return at;
    };
    std::optional<uint64_t> start = step(caret, offset);
    if (!start) return FALSE;
    std::optional<uint64_t> end = step(*start, count);
    if (!end) return FALSE;
    return view->replaceCharactersAsUser(Range { *start, *end - *start }, std::string_view()) ? TRUE : FALSE;
}

// Without `make` this is a plain lookup. With it, a context is created on first need, but only
// once the window has a toolkit window; callers must expect null.
Record* recordOf(Window* window, bool make)
{
    auto it = records().find(window);
    if (it != records().end()) return &it->second;
    if (!make || !window) return nullptr;
    GdkWindow* client = ui::toolkitWindowOf(window);
    if (!client) return nullptr;
    Record record;
    record.context = gtk_im_multicontext_new();
    gtk_im_context_set_client_window(record.context, client);
    gtk_im_context_set_use_preedit(record.context, TRUE);
    // The same window pointer is the data of all four handlers, and inputMethodWindowFreed
    // disconnects them by it.
    g_signal_connect(record.context, "commit", G_CALLBACK(committed), window);
    g_signal_connect(record.context, "preedit-changed", G_CALLBACK(preeditChanged), window);
    g_signal_connect(record.context, "retrieve-surrounding", G_CALLBACK(retrieveSurrounding), window);
    g_signal_connect(record.context, "delete-surrounding", G_CALLBACK(deleteSurrounding), window);
    return &records().emplace(window, record).first->second;
}

bool servesTextInput(Window* window)
{
    TextView* view = clientOf(window);
    return view && view->isEditable() && window->isKeyWindow();
}

} // namespace

struct TextViewInput {
    static void focusChanged(TextView* view)
    {
        view->updateBlinking();
        view->selectionDidMove();
    }
};

namespace ui {

void attachToolkitKeyEvent(Event* event, const GdkEventKey* key)
{
    if (!event || !key) return;
    // The hook is registered once, at the first key event. If that fails, no copy is stored at
    // all, because nothing would free it when its event ends.
    static const bool hooked = ObjectEndHooks::add(&keyEventEnded);
    if (!hooked) return;
    GdkEvent* copy = gdk_event_copy(reinterpret_cast<const GdkEvent*>(key));
    event->setAnnouncesEnd();
    std::lock_guard lock(keyEventsLock());
    // A new event gets an empty slot. Attaching to the same event again frees the earlier copy
    // before replacing it.
    GdkEvent*& slot = keyEvents()[event];
    if (slot) gdk_event_free(slot);
    slot = copy;
}

// The result points into the table's copy, so it is valid only while the event lives and is not
// given another key. Events that never had a toolkit key give null.
const GdkEventKey* toolkitKeyEventOf(const Event* event)
{
    if (!event) return nullptr;
    std::lock_guard lock(keyEventsLock());
    auto it = keyEvents().find(event);
    return it == keyEvents().end() ? nullptr : &it->second->key;
}

// Answers the responder to install: `to` when all agree, `from` when the old text view refuses to
// resign, and the window itself when the new one refuses, since the old one has already resigned
// by then. Only text views are asked.
Responder* firstResponderWillChange(Window* window, Responder* from, Responder* to)
{
    if (from == to) return to;
    if (auto* old = objectCast<TextView>(from)) {
        Ref<TextView> keep(old);
        if (old->window() == window) {
            if (Record* record = recordOf(window, false); record && record->focused) {
                // The reset comes while the old view is still the window's first responder, so any
                // signal it raises reaches the view that was composing. If that view then refuses
                // to resign, inputMethodFilterKey focuses the context again at its next key.
                gtk_im_context_reset(record->context);
                gtk_im_context_focus_out(record->context);
                record->focused = false;
            }
            if (!old->resignFirstResponder()) return from;
        }
    }
    if (auto* next = objectCast<TextView>(to)) {
        if (!next->becomeFirstResponder()) return window;
    }
    return to;
}

// Brings the context's focus in line with the window's state after its first responder or key
// status changed. A context is made only when an editable text view in the key window needs one,
// and repeated calls do not repeat the focus calls.
void inputMethodFocusChanged(Window* window)
{
    if (!window) return;
    bool wanted = servesTextInput(window);
    if (TextView* view = clientOf(window)) TextViewInput::focusChanged(view);
    Record* record = recordOf(window, wanted);
    if (!record || record->focused == wanted) return;
    record->focused = wanted;
    if (wanted) {
        gtk_im_context_focus_in(record->context);
        // Without this the context would keep the place of an earlier caret until the new one
        // moved.
        if (TextView* view = clientOf(window)) inputMethodCaretMoved(view);
    } else {
        gtk_im_context_focus_out(record->context);
    }
}

void inputMethodWindowFreed(Window* window)
{
    auto it = records().find(window);
    if (it == records().end()) return;
    GtkIMContext* context = it->second.context;
    // The record goes first, so a signal raised during the teardown finds no window and does
    // nothing.
    records().erase(it);
    g_signal_handlers_disconnect_by_data(context, window);
    gtk_im_context_set_client_window(context, nullptr);
    g_object_unref(context);
}

// True means the context consumed the key and the view should not handle it as well. False covers
// a missing toolkit key, a view that is not its window's first responder or not editable, and a
// key the context passed up.
bool inputMethodFilterKey(TextView* view, Event* event)
{
    const GdkEventKey* key = toolkitKeyEventOf(event);
    Window* window = view ? view->window() : nullptr;
    if (!key || !window || clientOf(window) != view || !view->isEditable()) return false;
    Record* record = recordOf(window, true);
    if (!record) return false;
    if (!record->focused) {
        gtk_im_context_focus_in(record->context);
        record->focused = true;
    }
    // The context may keep the event past the call (it reads it again for compose tables).
    GdkEvent* copy = gdk_event_copy(reinterpret_cast<const GdkEvent*>(key));
    // The commit and preedit handlers can run inside this call, so the view's text and selection
    // may have changed when it returns.
    gboolean taken = gtk_im_context_filter_keypress(record->context, &copy->key);
    gdk_event_free(copy);
    return taken;
}

void inputMethodCaretMoved(TextView* view)
{
    Window* window = view ? view->window() : nullptr;
    if (!window || clientOf(window) != view) return;
    Record* record = recordOf(window, false);
    if (!record) return;
    GdkWindow* client = toolkitWindowOf(window);
    if (!client) return;
    // The caret, or the start of a selection, or of the text being composed.
    Range at = view->hasMarkedText() ? view->markedRange() : view->selectedRange();
    // Marked text gives its start, a plain selection its end: { 4, 3 } asks for position 4 when
    // marked and 7 when selected.
    Rect caret = view->firstRectForCharacterRange({ at.location + (view->hasMarkedText() ? 0 : at.length), 0 });
    Rect inBase = view->convertRectToView(caret, nullptr);
    if (!rectIsUsable(inBase)) return;
    int height = gdk_window_get_height(client);
    GdkRectangle place;
    place.x = int(std::floor(inBase.origin.x));
    // Base coordinates grow upwards from the bottom, the toolkit's downwards from the top: in a
    // window 600 high, a caret whose top is at 120 lands at y 480. A menu bar above the content is
    // part of `height`, so it needs no correction.
    place.y = int(std::floor(height - inBase.maxY()));
    // A caret rectangle may have no width; the context is given at least one pixel each way.
    place.width = std::max(1, int(std::ceil(inBase.size.width)));
    place.height = std::max(1, int(std::ceil(inBase.size.height)));
    record->cursor = place;
    gtk_im_context_set_cursor_location(record->context, &place);
}

} // namespace ui

// Only looks the record up and never creates a context; a window without one gives the default
// state. The context pointer is handed out without a reference of its own.
InputMethodStateForTesting inputMethodStateForTesting(const Window* window)
{
    InputMethodStateForTesting out;
    auto it = records().find(window);
    if (it == records().end()) return out;
    out.hasContext = true;
    out.focused = it->second.focused;
    out.cursorX = it->second.cursor.x;
    out.cursorY = it->second.cursor.y;
    out.cursorWidth = it->second.cursor.width;
    out.cursorHeight = it->second.cursor.height;
    out.toolkitContext = it->second.context;
    return out;
}

} // namespace plat
