/*
 * Models a control as a dictionary of named properties, which is read, changed and archived as a
 * whole. KXVisualSystemViewLoader makes controls from named resource dictionaries, and
 * KXSystemControl::forwarding joins several controls so that one write reaches them all.
 * KXSystemViewDrawableView finds the platform view to draw for either a view or a control.
 */
#include "deckcore/model/KXSystemControl.h"

#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/runtime/Assert.h"
#include "platform/ui/NativeControlView.h"

#include <map>

namespace {

// Stands for a group of controls: writes go to each one, reads come from the first. The group's
// values can differ for a property that was not written through this object.
class KXForwardingSystemControl : public KXSystemControl {
    QUOR_OBJECT(KXForwardingSystemControl, KXSystemControl)
public:
    explicit KXForwardingSystemControl(std::vector<plat::Ref<KXSystemControl>> controls)
        : controls_(std::move(controls))
    {
    }
    plat::Value controlValue(const std::string& property) const override
    {
        // front() needs a non-empty list, which forwarding() asserts before making this object.
        return controls_.front()->controlValue(property);
    }
    void setControlValue(const std::string& property, const plat::Value& value) override
    {
        for (const auto& control : controls_) control->setControlValue(property, value);
    }
    plat::Dictionary properties() const override { return controls_.front()->properties(); }

private:
    std::vector<plat::Ref<KXSystemControl>> controls_;
};

} // namespace

QUOR_DEFINE_CLASS(KXSystemControl, "KXSystemControl", [](plat::Class& c) { c.adopt(plat::Coding::protocol()); })
QUOR_DEFINE_CLASS(KXForwardingSystemControl, "KXForwardingSystemControl")

plat::Ref<KXSystemControl> KXSystemControl::forwarding(std::vector<plat::Ref<KXSystemControl>> controls)
{
    QUOR_ASSERT(!controls.empty(), "a forwarding control needs a control to read from");
    // A single control needs no wrapper, so the caller gets that very control back.
    if (controls.size() == 1) return controls.front();
    return plat::make<KXForwardingSystemControl>(std::move(controls));
}

plat::Value KXSystemControl::controlValue(const std::string& property) const
{
    // A missing property reads as a null value, not as an error.
    const plat::Value* value = properties_.find(property);
    return value ? *value : plat::Value();
}

void KXSystemControl::setControlValue(const std::string& property, const plat::Value& value)
{
    // Null removes the entry, so clearing a property and never setting it look the same to readers
    // and in the archive.
    if (value.isNull())
        properties_.remove(property);
    else
        properties_.set(property, value);
}

void KXSystemControl::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    coder.encodeValue(plat::Value(properties_), "properties");
}

bool KXSystemControl::initWithCoder(plat::KeyedUnarchiver& coder)
{
    plat::Value properties = coder.decodeValue("properties");
    // Checked before the assignment, so a failed decode leaves the existing properties as they
    // were.
    if (!properties.isDictionary()) return false;
    properties_ = properties.asDictionary();
    return true;
}

plat::Ref<KXSystemControl> KXVisualSystemViewLoader::cocoaViewWithNibName(const std::string& name)
{
    if (name.empty()) return {};
    // Every control is new, but the resource is read once: a stack of many buttons would
    // otherwise read the same file for each of them. (Controls live on the main thread.)
    static std::map<std::string, plat::Value> read;
    auto found = read.find(name);
    // The result is kept whatever it is: a name that yields no dictionary is remembered too, and
    // later calls return null without reading again.
    if (found == read.end()) found = read.emplace(name, DeckcoreID::extraDictionaryNamed(name)).first;
    if (!found->second.isDictionary()) return {};
    return plat::make<KXSystemControl>(found->second.asDictionary());
}

// Widgets come with the controls' kinds in their templates; until then a control has none.
plat::NativeControlView* KXSystemControl::nativeView() { return nullptr; }

// Null when the object is neither a view nor a control, or when the control has no native view.
plat::View* KXSystemViewDrawableView(plat::Object* systemView)
{
    if (auto* view = plat::objectCast<plat::View>(systemView)) return view;
    if (auto* control = plat::objectCast<KXSystemControl>(systemView)) return control->nativeView();
    return nullptr;
}
