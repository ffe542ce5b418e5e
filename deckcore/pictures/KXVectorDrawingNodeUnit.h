// The node unit of objects drawn by a drawing tool: the tool (made on first use by the class's
// `createNewTool`, its inputs those of the settings wrapper without "displayName") and the
// settings wrapper (a BTToolSettingsSerialization of the class's `settingsSerializationClass`,
// whose delegate the unit always is). Replacing the settings makes a new wrapper, delegate set
// first, so the replacement passes through the unit's change handling; each change updates the
// tool's inputs.
//
// Stored: the superclass's keys, then "toolSettingsWrapper" (the wrapper as its own stored
// object). Main thread only.
#pragma once

#include "deckcore/node/KXNodeUnit.h"
#include "deckcore/pictures/BTToolSettingsSerialization.h"

class BTTool;

class KXVectorDrawingNodeUnit : public KXNodeUnit, public KXSettingsSerializationDelegate {
    QUOR_OBJECT(KXVectorDrawingNodeUnit, KXNodeUnit)
public:
    KXVectorDrawingNodeUnit() = default;

    // The tool of the unit's kind; null here (the brush unit makes a brush tool).
    virtual plat::Ref<BTTool> createNewTool() const { return nullptr; }
    // BTBrushToolSettingsSerialization.
    virtual const plat::Class& settingsSerializationClass() const;

    // Made on first use (see above); null when the kind makes none.
    virtual BTTool* tool();
    BTToolSettingsSerialization* toolSettingsWrapper() const { return wrapper_.get(); }
    void setToolSettingsWrapper(BTToolSettingsSerialization* wrapper);
    void setToolSettings(const plat::Dictionary& settings);

    // KXSettingsSerializationDelegate: the tool takes the new inputs.
    void settingDidChangeInSerialization(
        const std::optional<std::string>& name, KXSettingsSerialization* serialization) override;

    // The media the settings refer to.
    std::vector<plat::Ref<KXUID>> mediaUIDs() const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXVectorDrawingNodeUnit() override;

    // The tool, when made, takes the wrapper's inputs without "displayName".
    void updateToolInputs();

    plat::Ref<BTTool> tool_;
    plat::Ref<BTToolSettingsSerialization> wrapper_;
};
