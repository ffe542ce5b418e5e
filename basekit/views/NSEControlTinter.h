// NSEControlTinter: property values of controls that depend on the control tint (blue or
// graphite). For each key the tinter holds one value per tint; whenever a linked control's
// effective tint changes, it sets the matching values on the control by key-value coding, each
// first offered to the delegate. A control whose own tint is the default follows the system's
// current tint.
//
//   NSEControlTinter::setTinterWithDelegateForKeysAndControls(this, { "image" }, { record.get() })
//       ->setValueForKeyForTint(Value(blueImage), "image", plat::ControlTintBlue);
//
// Each linked control carries a private link object (an associated object of the control, which
// owns it) that holds the tinter and watches the control's "controlTint" and, while that is the
// default, the tint-change notification. Removing the link leaves the values as last set.
//
// Nothing of the platform is replaced here: controls report their tint changes themselves, so
// there are no captured implementations (NSECopyCapturedApplicationFunctions answers an empty
// dictionary).
//
// Main thread only.
#pragma once

#include "platform/foundation/CallbackCollections.h"
#include "platform/runtime/Value.h"
#include "platform/ui/Control.h"
#include "platform/ui/ControlTint.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

class NSEControlTinter;

class NSEControlTinterDelegate {
public:
    virtual ~NSEControlTinterDelegate() = default;
    // The value actually set for `key` on `control` for `tint`, given the tinter's (null when it
    // has none). The default sets the tinter's value.
    virtual plat::Value controlTinterWillSetValueForKeyForTintInControl(
        NSEControlTinter*, const plat::Value& value, const std::string&, plat::ControlTint, plat::Control*)
    {
        return value;
    }
};

class NSEControlTinter : public plat::Object {
    QUOR_OBJECT(NSEControlTinter, plat::Object)
public:
    // A new tinter with the delegate and keys (one or more), linked to each control.
    static plat::Ref<NSEControlTinter> setTinterWithDelegateForKeysAndControls(NSEControlTinterDelegate* delegate,
        const std::vector<std::string>& keys, const std::vector<plat::Control*>& controls);
    // Links the control to the tinter (replacing an earlier link) and applies the control's
    // effective tint at once.
    static void setTinterForControl(NSEControlTinter* tinter, plat::Control* control);
    static NSEControlTinter* tinterForControl(plat::Control* control);
    static void removeTinterForControl(plat::Control* control);
    // Applies the link's current tint once more; nothing without a link.
    static void tintControl(plat::Control* control);

    // Not retained.
    NSEControlTinterDelegate* delegate() const { return delegate_; }
    void setDelegate(NSEControlTinterDelegate* delegate) { delegate_ = delegate; }

    // A key without values; an existing key keeps its values.
    void addKey(const std::string& key);
    void removeKey(const std::string& key);
    // A null value takes the tint's value away (and adds a key it never had, without values).
    void setValueForKeyForTint(const plat::Value& value, const std::string& key, plat::ControlTint tint);
    plat::Value valueForKeyForTint(const std::string& key, plat::ControlTint tint) const;

    // Sets every key's value for `tint` on the control (null for a key without one), each
    // offered to the delegate first.
    void NSEControlTinter_applyTintToControl(plat::ControlTint tint, plat::Control* control);

    NSEControlTinter() = default;

protected:
    ~NSEControlTinter() override;

private:
    NSEControlTinterDelegate* delegate_ = nullptr;
    // Key → its values by tint, or nothing yet.
    std::map<std::string, std::optional<std::map<plat::ControlTint, plat::Value>>> keyToTintMap_;
};

// Nothing is ever captured on this release level: an empty dictionary (aligned-pointer keys,
// values without callbacks), never null.
plat::Ref<const plat::CallbackDictionary> NSECopyCapturedApplicationFunctions();
// Nothing was captured, so nothing is recaptured.
void NSERecaptureApplicationFunction(const void* function, const void* newFunction);
