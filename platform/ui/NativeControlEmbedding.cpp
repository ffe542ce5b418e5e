#include "platform/ui/NativeControlEmbedding.h"

#include "platform/ui/MenuBar.h"
#include "platform/ui/UIInternal.h"

namespace plat {

namespace {

// Data keys on the window's toolkit widget.
constexpr const char* LayerKey = "quor-control-layer";
constexpr const char* OverlayKey = "quor-control-overlay";

GtkWidget* newLayer()
{
    GtkWidget* layer = gtk_fixed_new();
    gtk_widget_set_halign(layer, GTK_ALIGN_FILL);
    gtk_widget_set_valign(layer, GTK_ALIGN_FILL);
    return layer;
}

// Adds the layer to an overlay, letting every event that misses its controls through.
void addLayerToOverlay(GtkWidget* overlay, GtkWidget* layer)
{
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), layer);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), layer, TRUE);
    gtk_widget_show_all(layer);
}

} // namespace

GtkWidget* ui::controlLayerOf(Window* window)
{
    GtkWidget* top = toolkitWidgetOf(window);
    if (!top) return nullptr;
    if (auto* layer = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(top), LayerKey))) return layer;
    if (GtkWidget* barOverlay = menuBarOverlayOf(window)) {
        GtkWidget* layer = newLayer();
        putControlLayer(window, barOverlay, GTK_WIDGET(g_object_ref_sink(layer)));
        return layer;
    }
    if (gtk_bin_get_child(GTK_BIN(top))) return nullptr;
    // The overlay's main child is an empty fixed without a window: it asks for no room, so the
    // window's size stays its own, and it takes no input.
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), gtk_fixed_new());
    GtkWidget* layer = newLayer();
    addLayerToOverlay(overlay, layer);
    gtk_container_add(GTK_CONTAINER(top), overlay);
    gtk_widget_show_all(overlay);
    g_object_set_data(G_OBJECT(top), LayerKey, layer);
    g_object_set_data(G_OBJECT(top), OverlayKey, overlay);
    return layer;
}

GtkWidget* ui::takeControlLayer(Window* window)
{
    GtkWidget* top = toolkitWidgetOf(window);
    auto* layer = top ? static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(top), LayerKey)) : nullptr;
    auto* overlay = top ? static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(top), OverlayKey)) : nullptr;
    if (!layer || !overlay) return nullptr;
    // The embedded widgets stay in the layer, at their places.
    g_object_ref(layer);
    gtk_container_remove(GTK_CONTAINER(overlay), layer);
    gtk_container_remove(GTK_CONTAINER(top), overlay);
    g_object_set_data(G_OBJECT(top), LayerKey, nullptr);
    g_object_set_data(G_OBJECT(top), OverlayKey, nullptr);
    return layer;
}

void ui::putControlLayer(Window* window, GtkWidget* barOverlay, GtkWidget* layer)
{
    GtkWidget* top = toolkitWidgetOf(window);
    if (!top || !barOverlay || !layer) return;
    addLayerToOverlay(barOverlay, layer);
    // The toolkit window draws the bar's box, overlay included: no overlay of ours to draw.
    g_object_set_data(G_OBJECT(top), LayerKey, layer);
    g_object_unref(layer);
}

void ui::drawControlLayer(Window* window, GtkWidget* toplevel, cairo_t* cr)
{
    if (!toplevel || toplevel != toolkitWidgetOf(window)) return;
    if (auto* overlay = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(toplevel), OverlayKey)))
        gtk_container_propagate_draw(GTK_CONTAINER(toplevel), overlay, cr);
}

bool ui::controlLayerHasFocus(Window* window)
{
    GtkWidget* top = toolkitWidgetOf(window);
    if (!top) return false;
    auto* layer = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(top), LayerKey));
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(top));
    return layer && focus && gtk_widget_is_ancestor(focus, layer) && gtk_widget_has_focus(focus);
}

void ui::controlLayerResignFocus(Window* window)
{
    GtkWidget* top = toolkitWidgetOf(window);
    auto* layer = top ? static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(top), LayerKey)) : nullptr;
    GtkWidget* focus = layer ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
    if (focus && gtk_widget_is_ancestor(focus, layer)) gtk_window_set_focus(GTK_WINDOW(top), nullptr);
}

} // namespace plat
