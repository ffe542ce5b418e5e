// The settings wrappers of the drawing tools as the core stores them: a KXSettingsSerialization
// whose settings become the tool's inputs. The brush's maps "drawColor" to the tool's "color" and
// "eraserColor" to its "alternateColor" (the other settings keep their names).
//
// The core's class: it builds on the core's settings serialization, which the painting library
// cannot name. Main thread only.
#pragma once

#include "deckcore/util/coding/KXSettingsSerialization.h"

class BTToolSettingsSerialization : public KXSettingsSerialization {
    QUOR_OBJECT(BTToolSettingsSerialization, KXSettingsSerialization)
public:
    BTToolSettingsSerialization() = default;

protected:
    ~BTToolSettingsSerialization() override = default;
};

class BTBrushToolSettingsSerialization : public BTToolSettingsSerialization {
    QUOR_OBJECT(BTBrushToolSettingsSerialization, BTToolSettingsSerialization)
public:
    BTBrushToolSettingsSerialization() = default;

    std::optional<std::string> inputKeyForKey(const std::string& name) const override;

protected:
    ~BTBrushToolSettingsSerialization() override = default;
};
