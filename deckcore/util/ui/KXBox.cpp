/*
 * Keeps a box's border, box type and title position in step. The static methods hold the rules as
 * plain functions of their arguments, and the setters apply them: a border type leads to a box
 * type, and setting the box type decides anew whether the title shows. The wish for a title is
 * kept in a flag of its own, apart from the position the base class holds.
 */
#include "deckcore/util/ui/KXBox.h"

QUOR_DEFINE_CLASS(KXBox, "KXBox", [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXBox(); }); })

plat::Ref<KXBox> KXBox::create(plat::Rect frame)
{
    auto box = plat::make<KXBox>();
    box->setFrame(frame);
    box->awakeFromNib();
    return box;
}

void KXBox::awakeFromNib() { titleVisible_ = titlePosition() == plat::TitlePosition::AtTop; }

int KXBox::boxTypeForBorderType(int borderType)
{
    switch (borderType) {
    case plat::BorderType::NoBorder:
    case plat::BorderType::Groove:
        return plat::BoxType::Secondary;
    case plat::BorderType::Line:
        return plat::BoxType::OldStyle;
    case plat::BorderType::Bezel:
        return plat::BoxType::Primary;
    default:
        return -1;
    }
}

bool KXBox::canToggleTitleVisibilityForBorderType(int borderType) { return borderType != plat::BorderType::Line; }

int KXBox::shownTitlePosition(int boxType, bool titleVisible)
{
    bool shown = boxType != plat::BoxType::OldStyle && titleVisible;
    return shown ? plat::TitlePosition::AtTop : plat::TitlePosition::NoTitle;
}

bool KXBox::isAcceptedTitlePosition(int position)
{
    return position == plat::TitlePosition::NoTitle || position == plat::TitlePosition::AtTop;
}

bool KXBox::canToggleTitleVisibility() const { return canToggleTitleVisibilityForBorderType(borderType()); }

void KXBox::setBorderType(int type)
{
    int boxType = boxTypeForBorderType(type);
    if (boxType < 0) return;
    plat::Box::setBorderType(type);
    setBoxType(boxType);
}

void KXBox::setTitlePosition(int position)
{
    if (!isAcceptedTitlePosition(position)) return;
    titleVisible_ = position == plat::TitlePosition::AtTop;
    if (boxType() != plat::BoxType::OldStyle) plat::Box::setTitlePosition(position);
}

void KXBox::setBoxType(int type)
{
    plat::Box::setBoxType(type);
    // The type is set first because the position is worked out from boxType(). The base setter is
    // named outright: this class's own would take the NoTitle of an old-style box as a wish and
    // clear titleVisible_.
    plat::Box::setTitlePosition(shownTitlePosition(boxType(), titleVisible_));
}
