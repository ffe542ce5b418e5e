// The settings wrappers of the painting tools as the core stores them: a KXSettingsSerialization
// whose stored settings (property-list values and references to media items) become the inputs
// a Paintkit tool takes, by mapping keys and converting values.
//
//   auto settings = plat::make<BTBrushToolSettingsSerialization>();
//   settings->setSettings(stored);                 // { "drawColor": red, "size": "{9, 9}", ... }
//   brush->setInputs(plat::Value(*settings->toolInputs()));
//
// Keys. A stored key loses the first of the endings "-imageUID", "-dataUID", "-kxpathUID",
// "FileName" it has, then "path" is input as "shapePrototypePath", "colorizationMask" as
// "colorizationImage", "strokeWidth" as "lineWidth", "drawColor" as "strokeColor", "eraserSize"
// as "size", "eraserColor" as "alternateStrokeColor", "dynamicStrokeWidthAdjustmentFactor" as
// "shapeLineCount"; "info" is no input; any other key stays. Each subclass first tries its own
// mappings against the key as stored; the two shape-creation classes take nothing else.
//
// Values, by the stored key: a media reference (the key ends "-imageUID", "-dataUID" or
// "-kxpathUID", the value is the media's UID) resolves through the shared media accessor, and
// the media item is kept in `medias` for the object's life; its data decodes into an image
// (converted again under the key without the ending), a path, or stays data. Sizes become size
// values; "drawColor" and "fillColor" become a BTPointer holding an extended colour; other
// colours a graphics colour; Bezier paths graphics paths; an image under "colorizationMask" or
// "image" a BTCGImage; the four colour oscillations packed 32-bit floats; "overlays" a list of
// dictionaries converted entry by entry. Anything that cannot be converted (unknown media,
// undecodable data, a value of the wrong kind) gives no input, and the other settings still do.
//
// The core's class: it builds on the core's settings serialization, which the painting library
// cannot name. Main thread only.
#pragma once

#include "deckcore/util/coding/KXSettingsSerialization.h"

#include <string>
#include <vector>

class KXNewMedia;
namespace plat {
class Image;
}

class BTToolSettingsSerialization : public KXSettingsSerialization {
    QUOR_OBJECT(BTToolSettingsSerialization, KXSettingsSerialization)
public:
    BTToolSettingsSerialization();

    std::optional<std::string> inputKeyForKey(const std::string& name) const override;
    plat::Value convertValueForKey(const plat::Value& value, const std::string& name) const override;

    // Every media item resolved while converting, in order (nothing is removed).
    const std::vector<plat::Ref<KXNewMedia>>& medias() const { return medias_; }

    // The first image of encoded image data, or null.
    static plat::Ref<plat::Image> imageWithData(const plat::Data& data);
    // The first image of an image file, or null.
    static plat::Ref<plat::Image> loadImageAtPath(const std::string& path);

protected:
    ~BTToolSettingsSerialization() override;
    // The mapping shared by the classes that fall back on it.
    std::optional<std::string> baseInputKeyForKey(const std::string& name) const;

private:
    // Held as objects, so this header needs no media declarations.
    mutable std::vector<plat::Ref<KXNewMedia>> medias_;
};

class BTBrushToolSettingsSerialization : public BTToolSettingsSerialization {
    QUOR_OBJECT(BTBrushToolSettingsSerialization, BTToolSettingsSerialization)
public:
    BTBrushToolSettingsSerialization() = default;
    // "drawColor" → "color", "eraserColor" → "alternateColor".
    std::optional<std::string> inputKeyForKey(const std::string& name) const override;

protected:
    ~BTBrushToolSettingsSerialization() override = default;
};

class BTEraserToolSettingsSerialization : public BTToolSettingsSerialization {
    QUOR_OBJECT(BTEraserToolSettingsSerialization, BTToolSettingsSerialization)
public:
    BTEraserToolSettingsSerialization() = default;
    // "eraserColor" → "color".
    std::optional<std::string> inputKeyForKey(const std::string& name) const override;

protected:
    ~BTEraserToolSettingsSerialization() override = default;
};

class BTFillToolSettingsSerialization : public BTToolSettingsSerialization {
    QUOR_OBJECT(BTFillToolSettingsSerialization, BTToolSettingsSerialization)
public:
    BTFillToolSettingsSerialization() = default;
    // "drawColor" → "fillColor", "eraserColor" → "alternateFillColor", "tolerance" →
    // "selectionTolerance".
    std::optional<std::string> inputKeyForKey(const std::string& name) const override;

protected:
    ~BTFillToolSettingsSerialization() override = default;
};

class BTShapeCreationToolSettingsSerialization : public BTToolSettingsSerialization {
    QUOR_OBJECT(BTShapeCreationToolSettingsSerialization, BTToolSettingsSerialization)
public:
    BTShapeCreationToolSettingsSerialization() = default;
    // "path" → "selectionShapePrototypePath", "centeringOption" stays; nothing else is an input.
    std::optional<std::string> inputKeyForKey(const std::string& name) const override;

protected:
    ~BTShapeCreationToolSettingsSerialization() override = default;
};

class BTButtonShapeCreationToolSettingsSerialization : public BTToolSettingsSerialization {
    QUOR_OBJECT(BTButtonShapeCreationToolSettingsSerialization, BTToolSettingsSerialization)
public:
    BTButtonShapeCreationToolSettingsSerialization() = default;
    // "selectionTolerance" → "tolerance"; nothing else is an input.
    std::optional<std::string> inputKeyForKey(const std::string& name) const override;

protected:
    ~BTButtonShapeCreationToolSettingsSerialization() override = default;
};
