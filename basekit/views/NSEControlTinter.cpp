/*
 * Sets values on controls by key, chosen by the tint each control currently has. Every tinted
 * control owns a link that keeps the tinter alive, listens to the control's own tint and, while
 * that is the default, to the system's. When the resulting tint changes, the link calls the
 * tinter, which looks up a value for each key, lets its delegate replace it and sets it on the
 * control. Storing a value in a tinter does not touch controls; it shows at the next tint change
 * or call to tintControl.
 */
#include "basekit/views/NSEControlTinter.h"

#include "basekit/foundation/CFEAssociatedObjects.h"
#include "basekit/foundation/CFECollectionCallBacks.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Button.h"

using namespace plat;

QUOR_DEFINE_CLASS(NSEControlTinter, "NSEControlTinter")

namespace {

// The link between one control and its tinter, owned by the control (an associated object). It
// follows the control's own tint and, while that is the default, the system's.
class NSEControlTinterLink : public Object {
    QUOR_OBJECT(NSEControlTinterLink, Object)
public:
    // Links are only made for a control and a tinter (no factory: a bare link is refused).
    NSEControlTinterLink(Control* control, NSEControlTinter* tinter);

    ControlTint currentTint() const { return currentTint_; }
    NSEControlTinter* tinter() const { return tinter_.get(); }
    // Bracket a tint change made behind the control's back: the outermost end reads the
    // control's tint again.
    void beginTintChange() { ++tintChangeCounter_; }
    void endTintChange()
    {
        if (tintChangeCounter_ > 0) --tintChangeCounter_;
        if (tintChangeCounter_ == 0) NSEControlTinterLink_tintDidChange();
    }

    // The class object's address is the same for all links, so a control has one slot and a new
    // link displaces the old one.
    static const void* associationKey() { return &classObject(); }

protected:
    ~NSEControlTinterLink() override;

private:
    void NSEControlTinterLink_tintDidChange();
    void NSEControlTinterLink_defaultControlTintDidChange();
    void followSystemTint(bool follow);
    void apply(Control& control) const;

    // Weak because the control owns the link; a strong reference back would keep both alive for
    // good.
    WeakRef<Control> control_;
    // Strong, so a tinter lasts as long as some control uses it, even if its creator lets go.
    Ref<NSEControlTinter> tinter_;
    // The tint last worked out: the control's own, or the system's when the control has the
    // default.
    ControlTint currentTint_ = ControlTintBlue;
    uint64_t tintChangeCounter_ = 0;
    // True exactly while the link observes the system's tint notification.
    bool isDefaultTint_ = false;
};

NSEControlTinterLink* linkOf(Control* control)
{
    return control ? dynamic_cast<NSEControlTinterLink*>(
               CFEGetAssociatedObjectForKey(control, NSEControlTinterLink::associationKey()))
                   : nullptr;
}

} // namespace

QUOR_DEFINE_CLASS(NSEControlTinterLink, "__NSEControlTinterLink")

// Buttons answer "title" by key, so that a tinter can give them a title per tint.
[[maybe_unused]] static const Class& buttonTitleKey = Class::extend(
    Button::classObject(), [](Class& cls) { cls.key<Button>("title", &Button::title, &Button::setTitle); });

// MARK: The link

NSEControlTinterLink::NSEControlTinterLink(Control* control, NSEControlTinter* tinter)
    : control_(control)
    , tinter_(tinter)
{
    // The callback holds a bare `this`, so the destructor has to take it back.
    control->addTintObserver(this, [this](Control*) { NSEControlTinterLink_tintDidChange(); });
    currentTint_ = control->controlTint();
    if (currentTint_ == ControlTintDefault) {
        currentTint_ = currentControlTint();
        followSystemTint(true);
    }
    // Applied without comparing tints, since the control has nothing from this tinter yet. The
    // link is not associated at this point, so tinterForControl still answers the previous tinter
    // or null.
    apply(*control);
}

NSEControlTinterLink::~NSEControlTinterLink()
{
    // The control may be ending (its associations go with it); it is still whole then.
    if (Ref<Control> control = control_.lock()) control->removeTintObserver(this);
    // The notification centre also holds a callback with a bare `this`, which must not outlive the
    // link.
    if (isDefaultTint_) followSystemTint(false);
}

void NSEControlTinterLink::followSystemTint(bool follow)
{
    // Flag and registration change together. Callers test the flag first, so that the observer is
    // not added twice.
    isDefaultTint_ = follow;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    if (follow)
        center.addObserver(
            this, [this](const Notification&) { NSEControlTinterLink_defaultControlTintDidChange(); },
            ControlTintDidChangeNotification);
    else
        center.removeObserver(this, ControlTintDidChangeNotification);
}

void NSEControlTinterLink::apply(Control& control) const
{
    if (tinter_) tinter_->NSEControlTinter_applyTintToControl(currentTint_, &control);
}

void NSEControlTinterLink::NSEControlTinterLink_tintDidChange()
{
    Ref<Control> control = control_.lock();
    if (!control) return;
    // Setting values runs code of the delegate and the control, which may replace the tinter and
    // so release this link in the middle of the call.
    Ref<NSEControlTinterLink> keep(this);
    ControlTint tint = control->controlTint();
    // Whom to follow is settled before the tints are compared. A control that leaves the default
    // for its own blue while the system is blue stops following the system, yet no value is set
    // again.
    if (tint != ControlTintDefault) {
        if (isDefaultTint_) followSystemTint(false);
    } else {
        tint = currentControlTint();
        if (!isDefaultTint_) followSystemTint(true);
    }
    if (tint == currentTint_) return;
    // Stored before applying, so that a nested notification with the same tint ends at the
    // comparison above.
    currentTint_ = tint;
    apply(*control);
}

void NSEControlTinterLink::NSEControlTinterLink_defaultControlTintDidChange()
{
    Ref<Control> control = control_.lock();
    if (!control) return;
    Ref<NSEControlTinterLink> keep(this);
    // The control's own tint need not be read, because this observer is registered only while that
    // tint is the default.
    const ControlTint tint = currentControlTint();
    if (tint == currentTint_) return;
    currentTint_ = tint;
    apply(*control);
}

// MARK: The tinter

NSEControlTinter::~NSEControlTinter() = default;

Ref<NSEControlTinter> NSEControlTinter::setTinterWithDelegateForKeysAndControls(
    NSEControlTinterDelegate* delegate, const std::vector<std::string>& keys, const std::vector<Control*>& controls)
{
    auto tinter = make<NSEControlTinter>();
    tinter->setDelegate(delegate);
    // Keys go in before the controls because making a link applies them at once. No values exist
    // yet, so unless the delegate supplies some, the controls are first given null for each key.
    for (const std::string& key : keys) tinter->addKey(key);
    for (Control* control : controls) setTinterForControl(tinter.get(), control);
    return tinter;
}

void NSEControlTinter::setTinterForControl(NSEControlTinter* tinter, Control* control)
{
    if (!control) return;
    if (!tinter) {
        removeTinterForControl(control);
        return;
    }
    // The new link is complete before it takes the slot; an earlier link then loses its owner and
    // unregisters itself in its destructor.
    auto link = adopt(new NSEControlTinterLink(control, tinter));
    CFESetAssociatedObjectForKey(
        control, NSEControlTinterLink::associationKey(), link.get(), CFEAssociationPolicyRetainNonatomic);
}

NSEControlTinter* NSEControlTinter::tinterForControl(Control* control)
{
    NSEControlTinterLink* link = linkOf(control);
    // The pointer is not retained for the caller; the link holds the tinter.
    return link ? link->tinter() : nullptr;
}

void NSEControlTinter::removeTinterForControl(Control* control)
{
    if (control) CFERemoveAssociatedObjectForKey(control, NSEControlTinterLink::associationKey());
}

void NSEControlTinter::tintControl(Control* control)
{
    NSEControlTinterLink* link = linkOf(control);
    if (!link || !link->tinter()) return;
    Ref<NSEControlTinterLink> keep(link);
    // Uses the tint the link remembers and does not ask the control again.
    link->tinter()->NSEControlTinter_applyTintToControl(link->currentTint(), control);
}

// A key already present keeps its values.
void NSEControlTinter::addKey(const std::string& key) { keyToTintMap_.try_emplace(key); }

// Controls keep whatever was last set for the key.
void NSEControlTinter::removeKey(const std::string& key) { keyToTintMap_.erase(key); }

void NSEControlTinter::setValueForKeyForTint(const Value& value, const std::string& key, ControlTint tint)
{
    // Adds the key when it is new, even if the value is null.
    auto& values = keyToTintMap_[key];
    if (!value.isNull()) {
        if (!values) values.emplace();
        (*values)[tint] = value;
    } else if (values) {
        values->erase(tint);
    }
}

Value NSEControlTinter::valueForKeyForTint(const std::string& key, ControlTint tint) const
{
    auto found = keyToTintMap_.find(key);
    // An unknown key, a key without values and a tint without a value all answer null; no other
    // tint's value stands in.
    if (found == keyToTintMap_.end() || !found->second) return {};
    auto value = found->second->find(tint);
    return value == found->second->end() ? Value() : value->second;
}

void NSEControlTinter::NSEControlTinter_applyTintToControl(ControlTint tint, Control* control)
{
    if (!control || keyToTintMap_.empty()) return;
    Ref<NSEControlTinter> keep(this);
    Ref<Control> keepControl(control);
    // The delegate or the control may change the keys while they are set.
    std::vector<std::pair<std::string, Value>> settings;
    // Null values are copied too. If "title" has a value for blue only, a change to another tint
    // sets it to null instead of leaving the blue one in place.
    for (const auto& [key, values] : keyToTintMap_) settings.emplace_back(key, valueForKeyForTint(key, tint));
    for (auto& [key, value] : settings) {
        // Read again for each key, as the delegate may be changed during the loop. Its answer
        // replaces the stored value for this control only; the map stays as it was.
        if (delegate_)
            value = delegate_->controlTinterWillSetValueForKeyForTintInControl(this, value, key, tint, control);
        control->setValueForKey(value, key);
    }
}

// MARK: Captured functions

Ref<const CallbackDictionary> NSECopyCapturedApplicationFunctions()
{
    // Each call makes a new dictionary and puts no entries in it.
    return make<CallbackDictionary>(&kCFEAlignedPointerDictionaryKeyCallBacks, nullptr, 0);
}

// Neither pointer is read, so null is accepted for both.
void NSERecaptureApplicationFunction(const void*, const void*) { }
