/*
 * Holds a drawing tool and the wrapper around its settings, for units that draw with a tool. The
 * tool is made on demand through `createNewTool`, while the wrapper comes from outside and reports
 * back to the unit as its delegate.
 */
#include "deckcore/objects/KXVectorDrawingNodeUnit.h"

#include "paintkit/core/BTTool.h"

QUOR_DEFINE_CLASS(KXVectorDrawingNodeUnit, "KXVectorDrawingNodeUnit",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXVectorDrawingNodeUnit(); }); })

// Making the tool from the settings, replacing the wrapper and the stored form come with the
// brush; until then the unit keeps what it is given.

KXVectorDrawingNodeUnit::~KXVectorDrawingNodeUnit()
{
    // Others may still hold the wrapper, which must not be left pointing at a destroyed unit.
    if (wrapper_) wrapper_->setDelegate(nullptr);
}

const plat::Class& KXVectorDrawingNodeUnit::settingsSerializationClass() const
{
    return BTBrushToolSettingsSerialization::classObject();
}

BTTool* KXVectorDrawingNodeUnit::tool()
{
    if (!tool_) tool_ = createNewTool();
    return tool_.get();
}

void KXVectorDrawingNodeUnit::setToolSettingsWrapper(BTToolSettingsSerialization* wrapper)
{
    // The old wrapper is released from this unit before the new one is attached. In this order,
    // setting the same wrapper again still leaves it attached.
    if (wrapper_) wrapper_->setDelegate(nullptr);
    wrapper_ = wrapper;
    if (wrapper_) wrapper_->setDelegate(this);
}

void KXVectorDrawingNodeUnit::setToolSettings(const plat::Dictionary&) { }

void KXVectorDrawingNodeUnit::settingDidChangeInSerialization(
    const std::optional<std::string>&, KXSettingsSerialization*)
{
}

std::vector<plat::Ref<KXUID>> KXVectorDrawingNodeUnit::mediaUIDs() const { return {}; }

std::vector<std::string> KXVectorDrawingNodeUnit::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    return KXNodeUnit::keysForExtraStoringWithCodingContext(context);
}
