// A headline: a text object drawn as vector art. The outlines of its glyphs form one path, filled
// with the object's fill graphics (its background graphics: a colour, gradient or picture) and
// stroked with an outline colour at an outline width of its own. Everything else (store, sizing,
// shadow, opacity, loading into a text-view object, hit testing) is the text object's.
//
// The object-level outline answers KXHeadlineObjectAttributes (the object itself); the
// per-character outline of the text stays reachable through KXTextObjectAttributes.
//
// The glyph path is built anew on each request with one layout manager shared by every headline
// of the process (`sharedRenderingLayoutManager`, its container 10^6 × 10^6 points), attached to
// the headline's text storage for the duration of the call: requests must not overlap (main
// thread only).
//
// Stored keys: the text object's, then the node data's "backgroundGraphics", "outlineEnabled",
// "outlineWidth", "outlineColor-EXMultiRepresentations". A stored headline loads as a text-view
// object like any text object; its outline and fill stay behind.
#pragma once

#include "deckcore/model/KXBackgroundAttributesContainer.h"
#include "deckcore/model/KXVectorGraphicsAttributes.h"
#include "deckcore/text/KXHeadlineObjectData.h"
#include "deckcore/text/KXTextObject.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/PlatformImage.h"

namespace plat {
class LayoutManager;
} // namespace plat

// The outline around the glyphs of a headline.
class KXOutlineAvailabilityAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isQuorOutlineEnabled() = 0;
};
class KXOutlineWidthAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual float quorOutlineWidth() = 0;
};
class KXOutlineColorAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::Ref<plat::Color> quorOutlineColor() = 0;
};
class KXOutlineAttributes : public virtual KXAttributes,
                            public virtual KXOutlineAvailabilityAttribute,
                            public virtual KXOutlineWidthAttribute,
                            public virtual KXOutlineColorAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXMutableOutlineAttributes : public virtual KXOutlineAttributes {
public:
    QUOR_PROTOCOL_DECL()
    // Each one undoable step, announced will-then-did; the same (or an equal) value does nothing.
    virtual void setQuorOutlineEnabled(bool flag) = 0;
    virtual void setQuorOutlineWidth(float width) = 0;
    virtual void setQuorOutlineColor(plat::Color* color) = 0;
};
class KXHeadlineObjectAttributes : public virtual KXMutableOutlineAttributes {
public:
    QUOR_PROTOCOL_DECL()
};

// What the vector render layer hears beside the path: the stroke colour and the fill graphics.
class KXStrokeColorVectorAttribute : public virtual KXVectorAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXFillGraphicsVectorAttribute : public virtual KXVectorAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXHeadlineObject : public KXTextObject,
                         public KXBackgroundAttributesContainer,
                         public KXHeadlineObjectAttributes,
                         public KXVectorAttributes,
                         public KXStrokeColorVectorAttribute,
                         public KXFillGraphicsVectorAttribute {
    QUOR_OBJECT(KXHeadlineObject, KXTextObject)
public:
    KXHeadlineObject();

    const plat::Class& nodeDataClass() const override { return KXHeadlineObjectData::classObject(); }
    KXHeadlineObjectData* headlineObjectData() { return plat::objectCast<KXHeadlineObjectData>(nodeData()); }
    static const char* backgroundAttributesSerializationKey() { return "backgroundGraphics"; }
    // One layout manager (with its one 10^6 × 10^6 container) for every headline of the process.
    static plat::LayoutManager* sharedRenderingLayoutManager();

    // MARK: Outline (KXHeadlineObjectAttributes)

    bool isQuorOutlineEnabled() override;
    float quorOutlineWidth() override;
    plat::Ref<plat::Color> quorOutlineColor() override;
    // "Change Outline Availability", "Change Outline Width" (approximately equal: nothing),
    // "Change Outline Color" (the stored or an equal colour: nothing).
    void setQuorOutlineEnabled(bool flag) override;
    void setQuorOutlineWidth(float width) override;
    void setQuorOutlineColor(plat::Color* color) override;
    // Plain node-data access (storage and loading).
    bool isOutlineEnabled();
    void setOutlineEnabled(bool flag);
    float outlineWidth();
    void setOutlineWidth(float width);
    plat::Color* outlineColor();
    void setOutlineColor(plat::Color* color);

    // MARK: Vector drawing (KXVectorAttributes)

    // The glyph outlines of the whole text at the origin, laid out in the text width with no
    // height limit; its line width is the outline width. Empty for an empty text.
    plat::BezierPath* bezierPath() override;
    // Clear while the outline is off, else the outline colour.
    plat::Color* strokeColor() override;
    KXGraphics* fillGraphics() override { return backgroundGraphics(); }

    // MARK: Fill (the background container)

    KXGraphics* backgroundGraphics() const override;
    // The object's bounding rectangle, zero without geometry.
    plat::Rect backgroundBounds() const override;
    void KXBackgroundAttributesContainerPrimitives_setBackgroundGraphics(KXGraphics* graphics) override;
    plat::PlatformImage* backgroundThumbnail() const override;
    void setBackgroundThumbnail(plat::PlatformImage* thumbnail) override;
    void notifyChangeOfAttributeWithUserInfo(
        uint32_t change, const plat::Protocol* attribute, const plat::Value& userInfo = {}) override
    {
        KXTextObject::notifyChangeOfAttributeWithUserInfo(change, attribute, userInfo);
    }
    void setQuorBackgroundGraphicsCopyObject(KXGraphics* graphics, bool copyObject) override
    {
        setBackgroundGraphicsCopyObject(graphics, copyObject);
    }
    plat::UndoManager* undoManager() override { return KXTextObject::undoManager(); }
    // A 30 × 20 swatch of the fill, as large as fits and centred; kept while the size is the same.
    plat::Ref<plat::PlatformImage> quorBackgroundThumbnailForSize(plat::Size size);

    // The headline visualization for the drawing interfaces (until it exists: the base's answer);
    // every other interface as the text object.
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXHeadlineObject() override = default;
    // The text object's link, then those of the path, stroke and fill.
    void initUserObject() override;
};
