// A box: a view that frames a group of others with a border and may show a title at its top.
//
//   auto box = plat::Box::create({ 0, 0, 200, 100 });
//   box->setTitle("Options");
//   box->setBorderType(plat::BorderType::Groove);
//
// The border and the title are drawn with the 2D layer. The box type chooses the look: primary
// and secondary boxes draw their border, a separator is one line across the middle, an old-style
// box draws its border and never its title. Main thread only.
#pragma once

#include "platform/ui/View.h"

#include <string>

namespace plat {

namespace BorderType {
inline constexpr int NoBorder = 0;
inline constexpr int Line = 1;
inline constexpr int Bezel = 2;
inline constexpr int Groove = 3;
} // namespace BorderType

namespace BoxType {
inline constexpr int Primary = 0;
inline constexpr int Secondary = 1;
inline constexpr int Separator = 2;
inline constexpr int OldStyle = 3;
} // namespace BoxType

// Where the title goes: 0 none, 1 above the top, 2 at the top (on the border), 3 below the top,
// 4 above the bottom, 5 at the bottom, 6 below the bottom. Any of them is kept; the title is drawn
// at the top for 1 to 3 and at the bottom for 4 to 6.
namespace TitlePosition {
inline constexpr int NoTitle = 0;
inline constexpr int AtTop = 2;
} // namespace TitlePosition

class Box : public View {
    QUOR_OBJECT(Box, View)
public:
    static Ref<Box> create(Rect frame);

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    // Values outside 0 ... 6 are ignored.
    int titlePosition() const { return titlePosition_; }
    virtual void setTitlePosition(int position);
    // Values outside 0 ... 3 are ignored.
    int borderType() const { return borderType_; }
    virtual void setBorderType(int type);
    int boxType() const { return boxType_; }
    virtual void setBoxType(int type);
    // Whether the title is drawn: a title position other than none, a box type that shows titles
    // (not a separator or an old-style box) and a title that is not empty.
    bool showsTitle() const;
    // The rectangle the title is drawn in (view coordinates); empty when it is not drawn.
    Rect titleRect() const;

    void drawRect(Rect dirtyRect) override;

    Box() = default;

protected:
    ~Box() override = default;

private:
    std::string title_;
    int titlePosition_ = TitlePosition::AtTop;
    int borderType_ = BorderType::Groove;
    int boxType_ = BoxType::Primary;
};

} // namespace plat
