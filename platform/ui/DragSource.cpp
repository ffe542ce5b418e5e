/*
 * Runs a drag out of a window through GTK, one at a time. Starting a drag turns the pasteboard's
 * types into GTK targets, stores a session in a single static slot and connects two signals on the
 * window's widget. GTK then calls back for the data when a receiver asks, and once more at the
 * end, which empties the slot and reports the result. The filled slot is also what marks a drag as
 * running and blocks a second one.
 */
#include "platform/ui/DragSource.h"

#include "platform/ui/Event.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"

#include <memory>
#include <string>

namespace plat {

namespace {

// Holds its own references to the window and pasteboard, because the request carries plain
// pointers and the drag outlasts the call that began it.
struct Session {
    Ref<Window> window;
    Ref<Pasteboard> pasteboard;
    std::vector<std::string> types;
    std::function<void(Point, uint32_t)> ended;
    GtkWidget* widget = nullptr;
    // Handler ids, needed to disconnect from a widget that outlives the drag; handlers left behind
    // would run again in the next one.
    gulong dataGet = 0, dragEnd = 0;
};

// The running drag; null between drags.
std::unique_ptr<Session>& current()
{
    static std::unique_ptr<Session> session;
    return session;
}

void dataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint info, guint, gpointer)
{
    Session* session = current().get();
    // The info number is the index beginDrag gave the target, so it selects the type directly.
    if (!session || info >= session->types.size()) return;
    const std::string& type = session->types[info];
    // Text goes through GTK's text call, which converts it to the encoding the receiver asked for;
    // other types go out as raw bytes in 8-bit units.
    if (type == StringPasteboardType) {
        if (std::optional<std::string> text = session->pasteboard->stringForType(type))
            gtk_selection_data_set_text(selection, text->c_str(), gint(text->size()));
        return;
    }
    if (std::optional<Data> data = session->pasteboard->dataForType(type))
        gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
            static_cast<const guchar*>(data->bytes()), gint(data->size()));
}

void dragEnd(GtkWidget* widget, GdkDragContext* context, gpointer)
{
    // Taking the session out first means the ended callback already sees no drag running and may
    // begin another.
    std::unique_ptr<Session> session = std::move(current());
    if (!session) return;
    g_signal_handler_disconnect(widget, session->dataGet);
    g_signal_handler_disconnect(widget, session->dragEnd);
    uint32_t operation = DragOperation::None;
    // GDK reports one chosen action here, not a mask. No action, or one not listed, leaves None.
    switch (gdk_drag_context_get_selected_action(context)) {
    case GDK_ACTION_COPY:
        operation = DragOperation::Copy;
        break;
    case GDK_ACTION_MOVE:
        operation = DragOperation::Move;
        break;
    case GDK_ACTION_LINK:
        operation = DragOperation::Link;
        break;
    case GDK_ACTION_PRIVATE:
        operation = DragOperation::Private;
        break;
    default:
        break;
    }
    if (session->ended) session->ended(Event::mouseLocation(), operation);
}

GdkDragAction toolkitActions(uint32_t mask)
{
    // Generic and Delete add nothing: a mask of 5 (Copy and Generic) becomes copy alone, and 4 by
    // itself becomes 0, which beginDrag refuses.
    int actions = 0;
    if (mask & DragOperation::Copy) actions |= GDK_ACTION_COPY;
    if (mask & DragOperation::Move) actions |= GDK_ACTION_MOVE;
    if (mask & DragOperation::Link) actions |= GDK_ACTION_LINK;
    if (mask & DragOperation::Private) actions |= GDK_ACTION_PRIVATE;
    return GdkDragAction(actions);
}

} // namespace

bool DragSource::isDragging() { return current() != nullptr; }

bool DragSource::beginDrag(Request request)
{
    if (current() || !toolkitIsRunning() || !request.pasteboard) return false;
    GtkWidget* widget = ui::toolkitWidgetOf(request.window);
    const GdkDragAction actions = toolkitActions(request.operationMask);
    std::vector<std::string> types = request.pasteboard->types();
    if (!widget || !actions || types.empty()) return false;

    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    for (guint i = 0; i < types.size(); ++i) {
        // Offered to other applications only: a drag out of the player is never dropped back.
        if (types[i] == StringPasteboardType) {
            // Adds several text formats under the same number, so whichever one the receiver picks
            // leads back to this entry of the types.
            gtk_target_list_add_text_targets(targets, i);
        } else {
            gtk_target_list_add(targets, gdk_atom_intern(types[i].c_str(), FALSE), GTK_TARGET_OTHER_APP, i);
        }
    }
    auto session = std::make_unique<Session>();
    session->window = request.window;
    session->pasteboard = request.pasteboard;
    session->types = std::move(types);
    session->ended = std::move(request.ended);
    session->widget = widget;
    session->dataGet = g_signal_connect(widget, "drag-data-get", G_CALLBACK(dataGet), nullptr);
    session->dragEnd = g_signal_connect(widget, "drag-end", G_CALLBACK(dragEnd), nullptr);
    // The slot is filled before the drag starts because both handlers look for their session
    // there.
    current() = std::move(session);

    // The pointer's place now: the drag starts where the mouse went down and has moved since.
    GdkDragContext* context = gtk_drag_begin_with_coordinates(widget, targets, actions, 1, nullptr, -1, -1);
    gtk_target_list_unref(targets);
    if (!context) {
        // Undoes the setup by hand and drops the session without running its ended callback, as a
        // false return promises.
        std::unique_ptr<Session> failed = std::move(current());
        g_signal_handler_disconnect(widget, failed->dataGet);
        g_signal_handler_disconnect(widget, failed->dragEnd);
        return false;
    }
    const DragImage& image = request.image;
    // A picture is used only if its buffer covers every row: width 10, height 5 and 48 bytes per
    // row need 240 bytes. Otherwise the drag goes on with the default icon.
    if (image.width && image.height && image.bytesPerRow >= image.width * 4
        && image.pixels.size() >= image.bytesPerRow * image.height && request.event) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(image.width), int(image.height));
        if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
            cairo_surface_flush(surface);
            unsigned char* to = cairo_image_surface_get_data(surface);
            // Cairo chooses its own row length, so rows are copied one by one, leaving out the
            // source's padding.
            const auto stride = size_t(cairo_image_surface_get_stride(surface));
            for (size_t row = 0; row < image.height; ++row)
                std::copy_n(image.pixels.data() + row * image.bytesPerRow, image.width * 4, to + row * stride);
            cairo_surface_mark_dirty(surface);
            // The hot spot: the mouse-down's place inside the picture (base coordinates grow up).
            const Point mouse = request.event->locationInWindow();
            // With the corner at (100, 200) and the mouse at (110, 190), the offset is (-10, -10),
            // putting the pixel 10 right and 10 down under the pointer.
            cairo_surface_set_device_offset(surface, -(mouse.x - image.location.x), -(image.location.y - mouse.y));
            gtk_drag_set_icon_surface(context, surface);
        }
        cairo_surface_destroy(surface);
    }
    return true;
}

} // namespace plat
