// The ATK object of an accessible element: a subclass of AtkObject with the AtkAction interface,
// answering from the element while it lives.
#include "platform/ui/Accessibility.h"

#include <atk/atk.h>
#include <cstring>
#include <new>

namespace plat {

namespace {

// GObject allocates and frees this struct as raw memory, so the AtkObject must stay the first
// member. `element` is a plain back pointer that owns nothing: accessibleObject() sets it and the
// element's destructor clears it, so each callback tests it before use.
struct QuorAccessible {
    AtkObject parent;
    AccessibleElement* element;
    // The texts handed to ATK stay alive until asked again (ATK does not free them).
    std::string name, description, actionName, actionDescription;
};

struct QuorAccessibleClass {
    AtkObjectClass parent;
};

GType quorAccessibleType();

// An unchecked cast, valid for the GObject, AtkObject, AtkAction and GTypeInstance pointers passed
// here because they all hold the address of the same instance.
QuorAccessible* quorAccessible(gpointer object) { return reinterpret_cast<QuorAccessible*>(object); }

// Any role without a counterpart here is shown as a panel.
AtkRole atkRoleOf(const std::string& role)
{
    if (role == AccessibilityWindowRole) return ATK_ROLE_WINDOW;
    if (role == AccessibilityButtonRole) return ATK_ROLE_PUSH_BUTTON;
    if (role == AccessibilityImageRole) return ATK_ROLE_IMAGE;
    return ATK_ROLE_PANEL;
}

const gchar* getName(AtkObject* object)
{
    QuorAccessible* self = quorAccessible(object);
    if (!self->element) return nullptr;
    self->name = self->element->accessibilityTitle();
    return self->name.c_str();
}

const gchar* getDescription(AtkObject* object)
{
    QuorAccessible* self = quorAccessible(object);
    if (!self->element) return nullptr;
    self->description = self->element->accessibilityHelp();
    return self->description.c_str();
}

AtkRole getRole(AtkObject* object)
{
    QuorAccessible* self = quorAccessible(object);
    // ATK_ROLE_UNKNOWN tells a client that the element is gone, as distinct from the panel
    // fallback for a living one.
    return self->element ? atkRoleOf(self->element->accessibilityRole()) : ATK_ROLE_UNKNOWN;
}

AtkAttributeSet* getAttributes(AtkObject* object)
{
    QuorAccessible* self = quorAccessible(object);
    if (!self->element) return nullptr;
    const std::string roleDescription = self->element->accessibilityRoleDescription();
    if (roleDescription.empty()) return nullptr;
    // The caller owns the returned set and frees it with GLib, so the attribute and both strings
    // must come from GLib's allocator.
    auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    attribute->name = g_strdup("roledescription");
    attribute->value = g_strdup(roleDescription.c_str());
    return g_slist_append(nullptr, attribute);
}

AtkObject* getParent(AtkObject* object)
{
    QuorAccessible* self = quorAccessible(object);
    AccessibleElement* parent = self->element ? self->element->accessibilityParent() : nullptr;
    // ATK expects a borrowed pointer for the parent, so no reference is added here, unlike in
    // refChild.
    return parent ? static_cast<AtkObject*>(parent->accessibleObject()) : nullptr;
}

// Asks the element afresh on each call, so the count and the indexes follow its current children;
// a client's index may be out of date by the time refChild sees it.
std::vector<AccessibleElement*> childrenOf(AtkObject* object)
{
    QuorAccessible* self = quorAccessible(object);
    return self->element ? self->element->accessibilityChildren() : std::vector<AccessibleElement*>();
}

gint getChildCount(AtkObject* object) { return gint(childrenOf(object).size()); }

AtkObject* refChild(AtkObject* object, gint i)
{
    const std::vector<AccessibleElement*> children = childrenOf(object);
    if (i < 0 || size_t(i) >= children.size() || !children[size_t(i)]) return nullptr;
    auto* child = static_cast<AtkObject*>(children[size_t(i)]->accessibleObject());
    // The caller receives a reference of its own and drops it later; without the extra one it
    // would release the reference the child element holds.
    return child ? ATK_OBJECT(g_object_ref(child)) : nullptr;
}

std::vector<std::string> actionsOf(AtkAction* action)
{
    QuorAccessible* self = quorAccessible(action);
    return self->element ? self->element->accessibilityActionNames() : std::vector<std::string>();
}

gint getActionCount(AtkAction* action) { return gint(actionsOf(action).size()); }

const gchar* getActionName(AtkAction* action, gint i)
{
    const std::vector<std::string> actions = actionsOf(action);
    // A vanished element has an empty action list, so this bounds check also covers a null
    // element.
    if (i < 0 || size_t(i) >= actions.size()) return nullptr;
    QuorAccessible* self = quorAccessible(action);
    self->actionName = atkActionName(actions[size_t(i)]);
    return self->actionName.c_str();
}

const gchar* getActionDescription(AtkAction* action, gint i)
{
    const std::vector<std::string> actions = actionsOf(action);
    // Passing this check proves that the element is alive, which the unguarded call below relies
    // on.
    if (i < 0 || size_t(i) >= actions.size()) return nullptr;
    QuorAccessible* self = quorAccessible(action);
    self->actionDescription = self->element->accessibilityActionDescription(actions[size_t(i)]);
    return self->actionDescription.c_str();
}

struct PendingAction {
    AtkObject* object; // a reference held
    std::string action;
};

// Runs once from the main loop. The element may have been destroyed since doAction queued this, in
// which case the action is dropped and just the clean-up remains.
gboolean performPending(gpointer data)
{
    auto* pending = static_cast<PendingAction*>(data);
    if (AccessibleElement* element = quorAccessible(pending->object)->element)
        element->accessibilityPerformAction(pending->action);
    // The action may have destroyed the element, so nothing after it touches the element; the
    // reference taken in doAction has kept the AtkObject itself alive until here.
    g_object_unref(pending->object);
    delete pending;
    return G_SOURCE_REMOVE;
}

gboolean doAction(AtkAction* action, gint i)
{
    const std::vector<std::string> actions = actionsOf(action);
    if (i < 0 || size_t(i) >= actions.size()) return FALSE;
    // The action is stored by name, not index, because the element's list may change before the
    // idle callback runs.
    auto* pending = new PendingAction { ATK_OBJECT(g_object_ref(action)), actions[size_t(i)] };
    g_idle_add(performPending, pending);
    // TRUE means that the action was queued, not that it has run. Deferring it lets the caller get
    // its answer even if the action takes long or opens a nested main loop.
    return TRUE;
}

void actionInterfaceInit(gpointer interface, gpointer)
{
    auto* iface = static_cast<AtkActionIface*>(interface);
    iface->do_action = doAction;
    iface->get_n_actions = getActionCount;
    iface->get_name = getActionName;
    iface->get_description = getActionDescription;
    // The readable description doubles as the localized name, while get_name keeps the
    // untranslated identifier.
    iface->get_localized_name = getActionDescription;
}

// GObject runs no C++ destructors, so the strings built in quorAccessibleInit are destroyed by
// hand. Chaining to the parent class comes last and lets AtkObject release its own fields; the
// instance's memory is freed after that.
void quorAccessibleFinalize(GObject* object)
{
    quorAccessible(object)->~QuorAccessible();
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

void quorAccessibleClassInit(gpointer klass, gpointer)
{
    G_OBJECT_CLASS(klass)->finalize = quorAccessibleFinalize;
    AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
    atk->get_name = getName;
    atk->get_description = getDescription;
    atk->get_role = getRole;
    atk->get_attributes = getAttributes;
    atk->get_parent = getParent;
    atk->get_n_children = getChildCount;
    atk->ref_child = refChild;
}

// GObject hands over zeroed memory without running constructors, so each string must be
// constructed in place before a getter assigns to it. A C++ member with a constructor added to the
// struct needs a line here too.
void quorAccessibleInit(GTypeInstance* instance, gpointer)
{
    QuorAccessible* self = quorAccessible(instance);
    // The C++ members after the GObject part.
    new (&self->name) std::string();
    new (&self->description) std::string();
    new (&self->actionName) std::string();
    new (&self->actionDescription) std::string();
    self->element = nullptr;
}

GType quorAccessibleType()
{
    // The static initializer runs once, even with several threads, which matters because a type
    // name can be registered a single time.
    static GType type = [] {
        GTypeInfo info {};
        info.class_size = sizeof(QuorAccessibleClass);
        info.class_init = quorAccessibleClassInit;
        // Must be the size of the whole struct, or the strings would lie beyond the allocated
        // instance.
        info.instance_size = sizeof(QuorAccessible);
        info.instance_init = quorAccessibleInit;
        GType t = g_type_register_static(ATK_TYPE_OBJECT, "QuorAccessible", &info, GTypeFlags(0));
        GInterfaceInfo action {};
        action.interface_init = actionInterfaceInit;
        g_type_add_interface_static(t, ATK_TYPE_ACTION, &action);
        return t;
    }();
    return type;
}

} // namespace

// Translates the press action to the name ATK clients expect for it; other names pass unchanged.
std::string atkActionName(const std::string& action) { return action == AccessibilityPressAction ? "click" : action; }

void* AccessibleElement::accessibleObject()
{
    // Tested on each call, before the cached object, so an element that becomes ignored answers
    // null even if its object already exists.
    if (accessibilityIsIgnored()) return nullptr;
    if (!atk_) {
        // Created on first request and kept, so clients see one identity per element. The element
        // owns this reference; callers get a borrowed pointer.
        auto* object = static_cast<AtkObject*>(g_object_new(quorAccessibleType(), nullptr));
        quorAccessible(object)->element = this;
        atk_ = object;
    }
    return atk_;
}

AccessibleElement::~AccessibleElement()
{
    if (!atk_) return;
    // Clients or a queued action may still hold references, so the object can outlive the element.
    // Clearing the back pointer before the release makes later calls answer null, zero or unknown.
    quorAccessible(atk_)->element = nullptr;
    g_object_unref(atk_);
}

} // namespace plat
