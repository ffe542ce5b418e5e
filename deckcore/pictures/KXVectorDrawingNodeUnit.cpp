/*
 * Keeps a drawing tool in step with a settings wrapper. The unit is the wrapper's delegate, so a
 * changed setting comes back here and is pushed into the tool as a fresh set of inputs. Wrapper
 * and tool may appear in either order: inputs are pushed when the tool is made and again whenever
 * the wrapper is replaced or changed.
 */
#include "deckcore/pictures/KXVectorDrawingNodeUnit.h"

#include "paintkit/core/BTTool.h"

namespace {
constexpr const char* kToolSettingsWrapperKey = "toolSettingsWrapper";
}

QUOR_DEFINE_CLASS(KXVectorDrawingNodeUnit, "KXVectorDrawingNodeUnit", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXVectorDrawingNodeUnit(); });
    c.key<KXVectorDrawingNodeUnit>(
        kToolSettingsWrapperKey,
        [](const KXVectorDrawingNodeUnit& unit) {
            BTToolSettingsSerialization* wrapper = unit.toolSettingsWrapper();
            return wrapper ? plat::Value(plat::Ref<plat::Object>(wrapper)) : plat::Value();
        },
        [](KXVectorDrawingNodeUnit& unit, const plat::Value& value) {
            // A value that is not an object clears the wrapper.
            unit.setToolSettingsWrapper(value.isObject() ? value.asObject<BTToolSettingsSerialization>() : nullptr);
        });
})

KXVectorDrawingNodeUnit::~KXVectorDrawingNodeUnit()
{
    // Others may still hold the wrapper, which must not call back into a destroyed unit.
    if (wrapper_) wrapper_->setDelegate(nullptr);
}

const plat::Class& KXVectorDrawingNodeUnit::settingsSerializationClass() const
{
    return BTBrushToolSettingsSerialization::classObject();
}

void KXVectorDrawingNodeUnit::updateToolInputs()
{
    // Before the tool exists there is nothing to update; tool() calls this again once it has made
    // one.
    if (!tool_ || !wrapper_) return;
    std::optional<plat::Dictionary> inputs = wrapper_->toolInputs();
    if (!inputs) return;
    // The name shown for the settings is no input of the tool.
    plat::Dictionary copy = *inputs;
    copy.remove("displayName");
    tool_->setInputs(plat::Value(std::move(copy)));
}

BTTool* KXVectorDrawingNodeUnit::tool()
{
    // If createNewTool() gives null, the next call tries again.
    if (!tool_) {
        tool_ = createNewTool();
        updateToolInputs();
    }
    return tool_.get();
}

void KXVectorDrawingNodeUnit::setToolSettingsWrapper(BTToolSettingsSerialization* wrapper)
{
    if (wrapper == wrapper_.get()) return;
    // The old wrapper is detached first, so later changes to it no longer reach this unit.
    if (wrapper_) wrapper_->setDelegate(nullptr);
    wrapper_ = wrapper;
    if (wrapper_) wrapper_->setDelegate(this);
    updateToolInputs();
}

void KXVectorDrawingNodeUnit::setToolSettings(const plat::Dictionary& settings)
{
    if (wrapper_) wrapper_->setDelegate(nullptr);
    wrapper_ = plat::objectCast<BTToolSettingsSerialization>(settingsSerializationClass().make());
    // Covers a settings class whose instance is not a BTToolSettingsSerialization.
    if (!wrapper_) wrapper_ = plat::make<BTBrushToolSettingsSerialization>();
    // The delegate first: the replacement is a change the unit handles (undo, notices).
    wrapper_->setDelegate(this);
    wrapper_->setSettings(settings);
    updateToolInputs();
}

void KXVectorDrawingNodeUnit::settingDidChangeInSerialization(
    const std::optional<std::string>&, KXSettingsSerialization*)
{
    updateToolInputs();
}

std::vector<plat::Ref<KXUID>> KXVectorDrawingNodeUnit::mediaUIDs() const
{
    return wrapper_ ? wrapper_->mediaUIDs() : std::vector<plat::Ref<KXUID>> {};
}

std::vector<std::string> KXVectorDrawingNodeUnit::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNodeUnit::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { kToolSettingsWrapperKey });
    return keys;
}
