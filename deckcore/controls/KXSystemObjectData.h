// The stored state of the system-control objects (group box, buttons, image well, text field,
// text view). Most of it is not held in fields at all but in a live control (KXSystemControl)
// that the data makes from its kind's template on first need: getters read the control, setters
// write into it (and into its live duplicates), storing reads the control under the kind's keys
// and loading writes into it. Only media, validity flags, border types and the text view's
// settings are fields. A kind without a template (KXSystemButtonData itself) has no control: its
// control-backed getters answer nothing, 0 or false (a title the empty string) and its setters
// do nothing.
//
// Numbers use the platform's numbering, which stored stacks carry (docs/object-data.md).
// Values only, like all node data: the objects' setters register undo and announce.
#pragma once

#include "deckcore/controls/KXSystemViewManager.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXConcreteCardObjectData.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/text/Font.h"

class KXSystemObjectData : public KXConcreteCardObjectData, public KXSystemViewManagerDelegate {
    QUOR_OBJECT(KXSystemObjectData, KXConcreteCardObjectData)
public:
    KXSystemObjectData() = default;

    // The interface resource the control is loaded from; empty for none.
    virtual std::string templateName() const { return {}; }
    // A new control from the template, or null.
    plat::Ref<KXSystemControl> templateCocoaView() const;
    virtual bool wantsSystemView() const { return true; }
    // Made on first call when a control is wanted; null otherwise.
    KXSystemViewManager* viewManager();
    KXSystemControl* systemViewForGetAccessor();
    KXSystemControl* systemViewForSetAccessor();

    // The control, made from the template on the first call whatever `create` says.
    plat::Object* systemViewManagerViewCreateIfNeeded(KXSystemViewManager* manager, bool create) override;

    // The font a control property holds, as storing takes it (a font, written as the stored font
    // with its keyed archive beside it); null when the property holds no font description.
    // Loading takes a font, or a stored font or older description as a dictionary, which is kept
    // as it is until the font is asked for.
    plat::Value storedFontDescription(const std::string& property) const;
    void setStoredFontDescription(const std::string& property, const plat::Value& description);

    // A picture shown by the control (not stored: the media are).
    plat::Ref<plat::PlatformImage> controlImage(const std::string& property) const
    {
        plat::Value value = controlValue(property);
        return plat::Ref<plat::PlatformImage>(value.isObject() ? value.asObject<plat::PlatformImage>() : nullptr);
    }
    void setControlImage(const std::string& property, plat::PlatformImage* image)
    {
        setControlValue(property, image ? plat::Value(plat::Ref<plat::Object>(image)) : plat::Value());
    }

protected:
    ~KXSystemObjectData() override;

    // A control property; null without a control.
    plat::Value controlValue(const std::string& property) const;
    void setControlValue(const std::string& property, const plat::Value& value);
    std::string controlString(const std::string& property) const;
    int64_t controlInteger(const std::string& property) const;
    bool controlBool(const std::string& property) const;
    plat::Ref<plat::Color> controlColor(const std::string& property) const;
    void setControlColor(const std::string& property, const plat::Color* color);
    plat::Ref<plat::Font> controlFont(const std::string& property) const;
    void setControlFont(const std::string& property, const plat::Font* font);

private:
    plat::Ref<KXSystemViewManager> viewManager_;
    plat::Ref<KXSystemControl> control_;
    bool triedTemplate_ = false;
};

class KXSystemButtonData : public KXSystemObjectData {
    QUOR_OBJECT(KXSystemButtonData, KXSystemObjectData)
public:
    KXSystemButtonData() = default;

    KXSystemControl* systemButtonForGetAccessor() { return systemViewForGetAccessor(); }
    KXSystemControl* systemButtonForSetAccessor() { return systemViewForSetAccessor(); }

    std::string title() const { return controlString("title"); }
    void setTitle(const std::string& title) { setControlValue("title", plat::Value(title)); }
    plat::Ref<plat::Font> font() const { return controlFont("font"); }
    void setFont(const plat::Font* font) { setControlFont("font", font); }
    // Character attributes over the whole title (the attributed title is the title with them),
    // kept by the control in their stored form; empty for a plain title. Not stored.
    plat::Dictionary titleAttributes() const;
    void setTitleAttributes(const plat::Dictionary& attributes);
    int64_t controlSize() const { return controlInteger("controlSize"); }
    void setControlSize(int64_t size) { setControlValue("controlSize", plat::Value(size)); }
    bool isBordered() const { return controlBool("bordered"); }
    void setBordered(bool flag) { setControlValue("bordered", plat::Value(flag)); }
    bool isTransparent() const { return controlBool("transparent"); }
    void setTransparent(bool flag) { setControlValue("transparent", plat::Value(flag)); }
    bool isEnabled() const { return controlBool("enabled"); }
    void setEnabled(bool flag) { setControlValue("enabled", plat::Value(flag)); }
    // The control's state: off (0) or on (1).
    bool isSelected() const { return controlInteger("state") != 0; }
    void setSelected(bool flag) { setControlValue("state", plat::Value(int64_t(flag ? 1 : 0))); }
    bool isContinuous() const { return controlBool("continuous"); }
    void setContinuous(bool flag) { setControlValue("continuous", plat::Value(flag)); }
    // The pressed look (not stored).
    bool isHighlighted() const { return controlBool("highlighted"); }
    void setHighlighted(bool flag) { setControlValue("highlighted", plat::Value(flag)); }

    plat::Dictionary nodeDataKeysToNodeKeysMap() const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXSystemButtonData() override = default;
};

class KXSystemPushButtonData : public KXSystemButtonData {
    QUOR_OBJECT(KXSystemPushButtonData, KXSystemButtonData)
public:
    KXSystemPushButtonData() = default;
    std::string templateName() const override { return "VisualSystemPushButton"; }

protected:
    ~KXSystemPushButtonData() override = default;
};

class KXSystemSquareButtonData : public KXSystemButtonData {
    QUOR_OBJECT(KXSystemSquareButtonData, KXSystemButtonData)
public:
    KXSystemSquareButtonData() = default;
    std::string templateName() const override { return "VisualSquareButton"; }

    // The media's UID, null without media. Setting the held media's UID keeps it; any other UID
    // is looked up in the media registry (an unknown one leaves no media). Validity is kept.
    KXUID* imageMediaUID() const { return imageMedia_ ? imageMedia_->mediaUID() : nullptr; }
    void setImageMediaUID(KXUID* uid);
    KXUID* alternateImageMediaUID() const { return alternateImageMedia_ ? alternateImageMedia_->mediaUID() : nullptr; }
    void setAlternateImageMediaUID(KXUID* uid);
    KXNewMedia* imageMedia() const { return imageMedia_.get(); }
    KXNewMedia* alternateImageMedia() const { return alternateImageMedia_.get(); }
    // Whether the media's picture has been put into the control (the object says).
    bool isImageValid() const { return imageValid_; }
    void setImageValid(bool flag) { imageValid_ = flag; }
    bool isAlternateImageValid() const { return alternateImageValid_; }
    void setAlternateImageValid(bool flag) { alternateImageValid_ = flag; }

    // 0 no image, 1 image only, 2 left, 3 right, 4 below, 5 above, 6 overlapping.
    int64_t imagePosition() const { return controlInteger("imagePosition"); }
    void setImagePosition(int64_t position) { setControlValue("imagePosition", plat::Value(position)); }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXSystemSquareButtonData() override = default;

private:
    plat::Ref<KXNewMedia> imageMedia_;
    plat::Ref<KXNewMedia> alternateImageMedia_;
    bool imageValid_ = false;
    bool alternateImageValid_ = false;
};

class KXSystemBoxData : public KXSystemObjectData {
    QUOR_OBJECT(KXSystemBoxData, KXSystemObjectData)
public:
    KXSystemBoxData() = default;
    std::string templateName() const override { return "VisualSystemBox"; }

    KXSystemControl* systemBoxForGetAccessor() { return systemViewForGetAccessor(); }
    KXSystemControl* systemBoxForSetAccessor() { return systemViewForSetAccessor(); }

    std::string title() const { return controlString("title"); }
    void setTitle(const std::string& title) { setControlValue("title", plat::Value(title)); }
    plat::Ref<plat::Font> titleFont() const { return controlFont("titleFont"); }
    void setTitleFont(const plat::Font* font) { setControlFont("titleFont", font); }
    // 0 no title, 1 above the top ... 6 below the bottom.
    int64_t boxTitlePosition() const { return controlInteger("titlePosition"); }
    void setBoxTitlePosition(int64_t position) { setControlValue("titlePosition", plat::Value(position)); }
    // 0 none, 1 line, 2 bezel, 3 groove.
    int64_t borderType() const { return controlInteger("borderType"); }
    void setBorderType(int64_t type) { setControlValue("borderType", plat::Value(type)); }

    plat::Dictionary nodeDataKeysToNodeKeysMap() const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXSystemBoxData() override = default;
};

class KXSystemImageViewData : public KXSystemObjectData {
    QUOR_OBJECT(KXSystemImageViewData, KXSystemObjectData)
public:
    // Image wells accept drops only.
    KXSystemImageViewData() { setDropOffOnly(true); }
    std::string templateName() const override { return "VisualSystemImageView"; }

    KXSystemControl* systemImageViewForGetAccessor() { return systemViewForGetAccessor(); }
    KXSystemControl* systemImageViewForSetAccessor() { return systemViewForSetAccessor(); }

    KXUID* imageMediaUID() const { return imageMedia_ ? imageMedia_->mediaUID() : nullptr; }
    void setImageMediaUID(KXUID* uid);
    KXNewMedia* imageMedia() const { return imageMedia_.get(); }
    bool isImageValid() const { return imageValid_; }
    void setImageValid(bool flag) { imageValid_ = flag; }

    int64_t imageAlignment() const { return controlInteger("imageAlignment"); }
    void setImageAlignment(int64_t value) { setControlValue("imageAlignment", plat::Value(value)); }
    int64_t imageFrameStyle() const { return controlInteger("imageFrameStyle"); }
    void setImageFrameStyle(int64_t value) { setControlValue("imageFrameStyle", plat::Value(value)); }
    int64_t imageScaling() const { return controlInteger("imageScaling"); }
    void setImageScaling(int64_t value) { setControlValue("imageScaling", plat::Value(value)); }
    bool isEditable() const { return controlBool("editable"); }
    void setEditable(bool flag) { setControlValue("editable", plat::Value(flag)); }
    bool isEnabled() const { return controlBool("enabled"); }
    void setEnabled(bool flag) { setControlValue("enabled", plat::Value(flag)); }

    plat::Dictionary nodeDataKeysToNodeKeysMap() const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXSystemImageViewData() override = default;

private:
    plat::Ref<KXNewMedia> imageMedia_;
    bool imageValid_ = false;
};

class KXSystemTextFieldData : public KXSystemObjectData {
    QUOR_OBJECT(KXSystemTextFieldData, KXSystemObjectData)
public:
    KXSystemTextFieldData() = default;
    std::string templateName() const override { return "VisualSystemTextField"; }

    KXSystemControl* systemTextFieldForGetAccessor() { return systemViewForGetAccessor(); }
    KXSystemControl* systemTextFieldForSetAccessor() { return systemViewForSetAccessor(); }

    // Fields.
    uint64_t borderType() const { return borderType_; }
    void setBorderType(uint64_t type) { borderType_ = type; }
    const std::optional<plat::Dictionary>& textFieldBorderTypes() const { return borderTypes_; }
    void setTextFieldBorderTypes(std::optional<plat::Dictionary> table) { borderTypes_ = std::move(table); }
    const std::optional<plat::Dictionary>& textFieldSizes() const { return sizes_; }
    void setTextFieldSizes(std::optional<plat::Dictionary> table) { sizes_ = std::move(table); }

    // Held by the control.
    std::string placeholderString() const { return controlString("placeholderString"); }
    void setPlaceholderString(const std::string& text) { setControlValue("placeholderString", plat::Value(text)); }
    std::string stringValue() const { return controlString("stringValue"); }
    void setStringValue(const std::string& text) { setControlValue("stringValue", plat::Value(text)); }
    plat::Ref<plat::Font> font() const { return controlFont("font"); }
    void setFont(const plat::Font* font) { setControlFont("font", font); }
    plat::Ref<plat::Color> textColor() const { return controlColor("textColor"); }
    void setTextColor(const plat::Color* color) { setControlColor("textColor", color); }
    plat::Ref<plat::Color> backgroundColor() const { return controlColor("backgroundColor"); }
    void setBackgroundColor(const plat::Color* color) { setControlColor("backgroundColor", color); }
    // 0 square, 1 rounded.
    int64_t bezelStyle() const { return controlInteger("bezelStyle"); }
    void setBezelStyle(int64_t style) { setControlValue("bezelStyle", plat::Value(style)); }
    // 0 left, 1 right, 2 centre, 3 justified, 4 natural.
    int64_t textAlignment() const { return controlInteger("alignment"); }
    void setTextAlignment(int64_t alignment) { setControlValue("alignment", plat::Value(alignment)); }
    int64_t controlSize() const { return controlInteger("controlSize"); }
    void setControlSize(int64_t size) { setControlValue("controlSize", plat::Value(size)); }
    bool isSelectable() const { return controlBool("selectable"); }
    void setSelectable(bool flag) { setControlValue("selectable", plat::Value(flag)); }
    bool isEditable() const { return controlBool("editable"); }
    void setEditable(bool flag) { setControlValue("editable", plat::Value(flag)); }
    // The look the border table gives the border type (not stored: the border type is).
    bool isBezeled() const { return controlBool("bezeled"); }
    void setBezeled(bool flag) { setControlValue("bezeled", plat::Value(flag)); }
    bool isBordered() const { return controlBool("bordered"); }
    void setBordered(bool flag) { setControlValue("bordered", plat::Value(flag)); }

    plat::Dictionary nodeDataKeysToNodeKeysMap() const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXSystemTextFieldData() override = default;

private:
    uint64_t borderType_ = 0;
    std::optional<plat::Dictionary> borderTypes_;
    std::optional<plat::Dictionary> sizes_;
};

// Keeps no control: its settings are fields, first read from the text-view template (a scroll
// view whose document view is the text view), which is loaded once and not kept.
class KXSystemTextViewData : public KXSystemObjectData {
    QUOR_OBJECT(KXSystemTextViewData, KXSystemObjectData)
public:
    KXSystemTextViewData();
    bool wantsSystemView() const override { return false; }

    uint64_t borderType() const { return borderType_; }
    void setBorderType(uint64_t type) { borderType_ = type; }
    bool hasVerticalScroller() const { return hasVerticalScroller_; }
    void setHasVerticalScroller(bool flag) { hasVerticalScroller_ = flag; }
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool flag) { selectable_ = flag; }
    bool isEditable() const { return editable_; }
    void setEditable(bool flag) { editable_ = flag; }
    uint64_t scrollBarSize() const { return scrollBarSize_; }
    void setScrollBarSize(uint64_t size) { scrollBarSize_ = size; }
    bool isRotatable() const { return rotatable_; }
    void setRotatable(bool flag) { rotatable_ = flag; }
    bool isScrollable() const { return scrollable_; }
    void setScrollable(bool flag) { scrollable_ = flag; }
    plat::Color* backgroundColor() const { return backgroundColor_.get(); }
    void setBackgroundColor(plat::Color* color) { backgroundColor_ = color; }

    // The element name of the exchange form.
    static const char* XMLElementName() { return "textNodeData"; }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXSystemTextViewData() override = default;

private:
    uint64_t borderType_ = 0;
    bool hasVerticalScroller_ = false;
    bool selectable_ = false;
    bool editable_ = false;
    uint64_t scrollBarSize_ = 0;
    bool rotatable_ = false;
    bool scrollable_ = false;
    plat::Ref<plat::Color> backgroundColor_;
};
