// Stand-in for the button subsystem's backgrounds, with the least the button data needs: an
// owner (the button data, not retained), a button type, a size and whether it draws. The real
// backgrounds replace these files under the same names; they record undo and announce from
// `setSize`, which the stand-ins only store. Stored keys: the system background "systemButtonType",
// "ignoreTintColor", "tintColor-EXMultiRepresentations", "sizeAsString"; the shape background
// "shapeButtonType", "isBorderless", "sizeAsString" (the real one keeps its size in its border
// path).
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Object.h"

#include <string_view>

class KXButtonObjectData;
class KXNode;

inline constexpr const char* KXRegularSystemButtonType = "KXRegularSystemButtonType";
inline constexpr const char* KXFreehandAreaShapeButtonType = "KXFreehandAreaShapeButtonType";

class KXButtonObjectBackground : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXButtonObjectBackground, plat::Object)
public:
    KXButtonObjectBackground() = default;

    KXButtonObjectData* owner() const;
    void setOwner(KXButtonObjectData* owner);

    // A view of the background's own text or of a constant: read as the flags of every stored
    // button are, where a string made each time was an allocation per flag.
    virtual std::string_view buttonType() const { return {}; }
    virtual bool isVisible() const { return true; }
    plat::Size size() const { return size_; }
    virtual void setSize(plat::Size size) { size_ = size; }
    std::string sizeAsString() const;
    void setSizeAsString(const std::string& text);
    // The owner's button object.
    KXNode* buttonObject() const;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override { return {}; }

protected:
    ~KXButtonObjectBackground() override = default;
    plat::Size size_;

private:
    plat::WeakRef<plat::Object> owner_;
};

class KXButtonObjectSystemBackground : public KXButtonObjectBackground {
    QUOR_OBJECT(KXButtonObjectSystemBackground, KXButtonObjectBackground)
public:
    KXButtonObjectSystemBackground() = default;

    std::string_view buttonType() const override
    {
        return systemButtonType_.empty() ? std::string_view(KXRegularSystemButtonType) : systemButtonType_;
    }
    const std::string& systemButtonType() const { return systemButtonType_; }
    void setSystemButtonType(const std::string& type) { systemButtonType_ = type; }
    bool ignoreTintColor() const { return ignoreTintColor_; }
    void setIgnoreTintColor(bool flag) { ignoreTintColor_ = flag; }
    plat::Color* tintColor() const { return tintColor_.get(); }
    void setTintColor(plat::Color* color) { tintColor_ = color; }
    // Only exactly equal sizes are left alone.
    void setSize(plat::Size size) override;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    const plat::Class* extraClassWithFixedStoringKeys() const override { return &classObject(); }

protected:
    ~KXButtonObjectSystemBackground() override = default;

private:
    std::string systemButtonType_;
    bool ignoreTintColor_ = false;
    plat::Ref<plat::Color> tintColor_;
};

class KXButtonObjectShapeBackground : public KXButtonObjectBackground {
    QUOR_OBJECT(KXButtonObjectShapeBackground, KXButtonObjectBackground)
public:
    KXButtonObjectShapeBackground() = default;

    std::string_view buttonType() const override
    {
        return shapeButtonType_.empty() ? std::string_view(KXFreehandAreaShapeButtonType) : shapeButtonType_;
    }
    std::string shapeButtonType() const
    {
        return shapeButtonType_.empty() ? KXFreehandAreaShapeButtonType : shapeButtonType_;
    }
    void setShapeButtonType(const std::string& type) { shapeButtonType_ = type; }
    bool isBorderless() const { return borderless_; }
    void setIsBorderless(bool flag) { borderless_ = flag; }
    // Without background graphics (not kept by the stand-in) a shape draws nothing.
    bool isVisible() const override { return false; }
    // Nearly equal sizes are left alone.
    void setSize(plat::Size size) override;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    const plat::Class* extraClassWithFixedStoringKeys() const override { return &classObject(); }

protected:
    ~KXButtonObjectShapeBackground() override = default;

private:
    std::string shapeButtonType_;
    bool borderless_ = false;
};
