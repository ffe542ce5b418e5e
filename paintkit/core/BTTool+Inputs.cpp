// Inputs, outputs and key bindings of the tools.
#include "paintkit/core/BTTool.h"
#include "paintkit/core/NSEvent+BTKeyBinding.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/NullObject.h"
#include "platform/ui/Event.h"
#include "platform/ui/View.h"

#include <cctype>

// The keys that inputs() and setDefaults() walk; an input missing from an override's list is
// neither reported nor given its default.
std::vector<std::string> BTTool::inputKeys() const { return { "generalKeyBindings" }; }

std::vector<std::string> BTTool::outputKeys() const { return {}; }

void BTTool::setValueForInputKey(const plat::Value& value, const std::string& key) { setValueForKey(value, key); }

plat::Value BTTool::valueForInputKey(const std::string& key) const { return valueForKey(key); }

plat::Value BTTool::valueForOutputKey(const std::string& key) const { return valueForKey(key); }

namespace {
// Recognises both forms of nothing: an empty value and the shared null object, which can stand for
// it inside a dictionary.
bool isNullObject(const plat::Value& value)
{
    return value.isNull() || (value.isObject() && value.asObject() == plat::NullObject::shared());
}
} // namespace

void BTTool::setInputs(const plat::Value& inputs)
{
    if (!inputs.isDictionary()) return;
    // A copy: a setter may replace the dictionary the caller handed in.
    plat::Dictionary entries = inputs.asDictionary();
    // A null entry reaches the setter as an empty value, so it clears the input, while an input
    // absent from the dictionary is left alone.
    for (const auto& [key, value] : entries) setValueForInputKey(isNullObject(value) ? plat::Value() : value, key);
}

plat::Value BTTool::inputs() const
{
    plat::Dictionary inputs;
    for (const std::string& key : inputKeys()) {
        plat::Value value = valueForInputKey(key);
        // Null inputs are left out, so handing this dictionary to setInputs on another tool does
        // not clear what is null here.
        if (!value.isNull()) inputs.set(key, std::move(value));
    }
    return plat::Value(std::move(inputs));
}

// Looks up a default by name: "generalKeyBindings" asks for "defaultGeneralKeyBindings". No value
// means that there is no default, whereas a null value is a default that setDefaults() does apply.
std::optional<plat::Value> BTTool::defaultValueForInputKey(const std::string& key) const
{
    if (key.empty()) return std::nullopt;
    std::string name = "default" + key;
    // Index 7 is the key's first letter, just after the seven letters of "default". The cast is
    // needed because toupper is undefined for negative char values.
    name[7] = char(std::toupper(static_cast<unsigned char>(name[7])));
    try {
        return valueForKey(name);
    } catch (const plat::Exception&) {
        // No default operation for this key.
        return std::nullopt;
    }
}

void BTTool::setDefaults()
{
    for (const std::string& key : inputKeys()) {
        // One pool per key releases the temporaries of each default before the next is computed.
        plat::AutoreleasePool pool;
        if (std::optional<plat::Value> value = defaultValueForInputKey(key)) setValueForInputKey(*value, key);
    }
}

// MARK: Key bindings

plat::Value BTTool::generalKeyBindings()
{
    // A flag rather than a null test, since null is a valid result for a class without a bindings
    // resource and would otherwise be looked up at each call.
    if (!areGeneralKeyBindingsInitialized_) {
        generalKeyBindings_ = defaultGeneralKeyBindings();
        areGeneralKeyBindingsInitialized_ = true;
    }
    return generalKeyBindings_;
}

void BTTool::setGeneralKeyBindings(const plat::Value& bindings)
{
    // Only a dictionary binds anything; other stored values are taken as none.
    plat::Value kept = bindings.isDictionary() ? bindings : plat::Value();
    if (!(kept == generalKeyBindings_)) generalKeyBindings_ = std::move(kept);
    // Set even when nothing changed: null bindings set before the first read must stay null and
    // not be replaced by the defaults.
    areGeneralKeyBindingsInitialized_ = true;
}

plat::Value BTTool::defaultGeneralKeyBindings() const { return keyBindingsResource(className()); }

plat::Value BTTool::keyBindingsResource(const std::string& name)
{
    // Its address lies in the binary that holds this code, so the bundle found is that one even
    // when it is not the application's main bundle.
    static const int anchor = 0;
    plat::Bundle* bundle = plat::Bundle::bundleContainingAddress(&anchor);
    if (!bundle) return {};
    std::string path = bundle->pathForResource(name, "dict", "DefaultKeyBindings");
    if (path.empty()) return {};
    plat::Value bindings = plat::PropertyList::readFile(path);
    return bindings.isDictionary() ? bindings : plat::Value();
}

plat::Value BTTool::keyBindings()
{
    // The subtool merges its own subtool's bindings in the same way, so the whole chain of active
    // subtools contributes.
    return BT_mergeKeyBindingDictionaryIntoDictionary(
        generalKeyBindings(), currentSubtool() ? currentSubtool()->keyBindings() : plat::Value());
}

bool BTTool::keyDown(plat::Event* event)
{
    // The raw handler goes first; a key it takes never reaches the bindings or the text
    // interpretation.
    if (rawKeyDown(event)) return true;
    plat::Value bindings = keyBindings();
    if (!bindings.isNull()) {
        // A bound command settles the key: its result is returned even when false, with no fall
        // back to text.
        if (plat::Sel command = BT_commandSelectorUsingKeyBindingDictionary(event, bindings))
            return doCommandBySelector(command);
    }
    plat::Sel command;
    std::optional<std::string> text;
    // The view's interpreter takes no event, as it works on the key event the view is currently
    // handling. A null view fails the cast and the event is interpreted directly.
    if (auto* interpreter = dynamic_cast<BTCurrentKeyEventInterpreting*>(view()))
        interpreter->interpretCurrentKeyEventAsCommandText(&command, &text);
    else
        BT_interpretAsCommandText(event, &command, &text);
    if (command) return doCommandBySelector(command);
    if (text) return insertText(*text);
    return false;
}
