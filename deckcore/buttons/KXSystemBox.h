// The group box card object: a title and a border drawn by a KXBox control (node data
// KXSystemBoxData, template "VisualSystemBox"). The box's border rules (KXBox's static helpers:
// border type → box type and border, whether the title can be toggled) are applied before the
// widget is written.
//
// Setters, undoable in the common form: `setTitle` (null/empty alike; "Change Title", then
// userObjectNameBaseTemplateDidChange), `setTitleFont` ("Title Font", compared by identity),
// `setQuorTitleVisible` ("Change Title Visibility": title position 2 or 0), `setQuorBorderType`
// ("Change Border Type"). `objectString` is the title; `replaceObjectStringInRanges` replaces
// the ranges sorted by location, from the last down (a range starting past the end skipped, one
// running past it cut, an overlapping later one skipped), as one "Change Title" step.
// `untransformedTitleRect` is measured from the top of the bounds. A box never moves, resizes or
// rotates in the player and keeps the plain player item. Title alignment 0; default size 89 × 72;
// minimum size the constraint "KXSystemBoxSizeMinValue".
//
// Storing: the node data keeps the box's state; the box stores nothing of its own but loads
// "title", "titleFont" (multi-representation), "boxTitlePosition" and "borderType", the first two
// through the undoable setters, the last two through the plain ones.
#pragma once

#include "deckcore/controls/KXSystemControlAttributes.h"
#include "deckcore/controls/KXSystemObject.h"
#include "deckcore/model/KXTextObjectAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"

class KXSystemBoxData;

class KXSystemBox : public KXSystemObject,
                    public virtual KXSystemBoxAttributes,
                    public virtual KXSystemObjectTitleAttributes,
                    public virtual KXGenericObjectStringAttribute,
                    public virtual KXDefaultSizeSubattributes {
    QUOR_OBJECT(KXSystemBox, KXSystemObject)
public:
    KXSystemBox() = default;

    const plat::Class& nodeDataClass() const override;
    KXSystemBoxData* boxData();

    std::string title() override;
    plat::Ref<plat::Font> titleFont() override;
    void setTitle(const std::string& title) override;
    void setTitleFont(plat::Font* font) override;
    plat::Rect untransformedTitleRect() override;
    bool hasQuorTitle() override { return isQuorTitleVisible(); }
    int64_t quorTitleAlignment() override { return 0; }
    void quorAutoSizeToFitTitle() override { }

    // Title visibility: position 2 (top) shown, 0 hidden; the position answered is 0 while the
    // border cannot show a title.
    bool canToggleTitleVisibility() override;
    bool isQuorTitleVisible() override { return isTitleVisible(); }
    void setQuorTitleVisible(bool flag) override;
    virtual int64_t quorTitlePosition();
    // The box title position shown: 2 or 0 (plain setter, no undo).
    bool isTitleVisible();
    void setTitleVisible(bool flag);

    int64_t quorBorderType() override;
    void setQuorBorderType(int64_t type) override;
    // The node data's title position and border type, written without undo or notification.
    int64_t boxTitlePosition();
    void setBoxTitlePosition(int64_t position);
    int64_t borderType() { return quorBorderType(); }
    void setBorderType(int64_t type);
    void didCreateSystemView() override;

    std::string objectString() override { return title(); }
    void setObjectString(const std::string& string) override { setTitle(string); }
    // Each UTF-16 range replaced by `string`, from the last location down so that earlier
    // replacements do not move later ranges; a range starting past the end is skipped, one
    // running past it stops there, and a range overlapping one already replaced is skipped. One
    // step ("Change Title"), none when nothing changed.
    void replaceObjectStringInRanges(const std::string& string, const std::vector<plat::Range>& ranges) override;

    // The localized "KXHTML5UnsupportedFeatureGroupBox" of the strings table "Export" (empty when
    // missing).
    std::string HTML5UnsupportedFunctionalityDescription() override;
    plat::Object* queryGroupBoxObjectHitTester() override { return queryDefaultHitTester(); }

    bool canBeRotatable() override { return false; }
    bool canBeResizable() override { return false; }
    bool canBeDraggable() override { return false; }
    plat::Size defaultSize() const override { return { 89, 72 }; }

    // "title", "titleFont" (multi-representation), "boxTitlePosition", "borderType".
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXSystemBox() override = default;
};
