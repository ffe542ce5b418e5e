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

bool KXBox::canToggleTitleVisibility() const { return borderType() != plat::BorderType::Line; }

void KXBox::setBorderType(int type)
{
    if (type < plat::BorderType::NoBorder || type > plat::BorderType::Groove) return;
    plat::Box::setBorderType(type);
    switch (type) {
    case plat::BorderType::NoBorder:
    case plat::BorderType::Groove:
        setBoxType(plat::BoxType::Secondary);
        break;
    case plat::BorderType::Line:
        setBoxType(plat::BoxType::OldStyle);
        break;
    default:
        setBoxType(plat::BoxType::Primary);
        break;
    }
}

void KXBox::setTitlePosition(int position)
{
    if (position != plat::TitlePosition::NoTitle && position != plat::TitlePosition::AtTop) return;
    titleVisible_ = position == plat::TitlePosition::AtTop;
    if (boxType() != plat::BoxType::OldStyle) plat::Box::setTitlePosition(position);
}

void KXBox::setBoxType(int type)
{
    plat::Box::setBoxType(type);
    bool shown = boxType() != plat::BoxType::OldStyle && titleVisible_;
    plat::Box::setTitlePosition(shown ? plat::TitlePosition::AtTop : plat::TitlePosition::NoTitle);
}
