// The dialogs' controls and cells: values kept in range, radio matrices and their hit testing,
// pop-up selection and its notices, the progress bar's pulse, the disclosure triangle, text and
// image cells drawn into a bitmap, and preference panes' answers.
#include "UITestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/ui/Button.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/ImageCell.h"
#include "platform/ui/Matrix.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/PreferencePane.h"
#include "platform/ui/ProgressIndicator.h"
#include "platform/ui/Stepper.h"
#include "platform/ui/TextFieldCell.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using namespace plat;
using namespace quortest;

namespace {

Ref<Event> mouseEvent(EventType type, plat::Window* window, Point location)
{
    Event::Fields f;
    f.type = type;
    f.window = window;
    f.locationInWindow = location;
    f.clickCount = 1;
    return Event::create(f);
}

// Counts the actions it is sent.
class ActionTarget : public Object {
    QUOR_OBJECT(ActionTarget, Object)
public:
    std::vector<Object*> senders;
    void act(Object* from) { senders.push_back(from); }
};
QUOR_DEFINE_CLASS(ActionTarget, "QuorTestControlsTarget", [](plat::Class& c) { c.method("act:", &ActionTarget::act); })

// Records the names of notifications posted about the objects it watches, in order.
struct NoticeLog {
    std::vector<std::string> names;
    std::vector<Value> infos;
    void watch(const Object* object, std::string_view name = {})
    {
        NotificationCenter::defaultCenter().addObserver(
            this,
            [this](const Notification& n) {
                names.push_back(n.name());
                infos.push_back(n.userInfo());
            },
            name, object);
    }
    ~NoticeLog() { NotificationCenter::defaultCenter().removeObserver(this); }
};

Ref<plat::Window> whiteWindow(Size size)
{
    Ref<plat::Window> window = plat::Window::create(Rect(100, 100, size.width, size.height), WindowStyle::Titled);
    if (window) window->setBackgroundColor(Color::createSRGB(1, 1, 1));
    return window;
}

// The backing store's pixels of a view's frame (content view coordinates), rows top first.
Pixels pixelsUnder(plat::Window& window, Rect frame)
{
    window.displayIfNeeded();
    Pixels all = pixelsOf(*window.backingStore());
    Pixels out;
    out.width = int(frame.size.width);
    out.height = int(frame.size.height);
    int top = all.height - int(frame.maxY());
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.rgb.push_back(all.at(int(frame.origin.x) + x, top + y));
    return out;
}

// A view that only says which way is up, for drawing cells into a bitmap.
class Canvas : public View {
public:
    explicit Canvas(bool flipped)
        : flipped_(flipped)
    {
    }
    bool isFlipped() const override { return flipped_; }

private:
    bool flipped_;
};

// Draws the cell into a white bitmap as a view of that kind would (a flipped view's y axis
// turned down), rows top first.
Pixels drawCell(Cell& cell, Size size, bool flipped, Rect frame)
{
    Ref<BitmapContext> bitmap = BitmapContext::create(
        nullptr, size_t(size.width), size_t(size.height), 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    bitmap->setRGBFillColor(1, 1, 1, 1);
    bitmap->fillRect(Rect(Point(), size));
    auto view = make<Canvas>(flipped);
    {
        CurrentGraphicsContextScope scope(bitmap.get());
        if (flipped) {
            bitmap->translateCTM(0, size.height);
            bitmap->scaleCTM(1, -1);
        }
        cell.drawWithFrameInView(frame, view.get());
    }
    return pixelsOf(*bitmap);
}

// The bounding box of the pixels that are not white (rows top first); empty when none.
struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};
Ink inkOf(const Pixels& p, uint32_t background = 0xFFFFFF)
{
    Ink ink;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (p.at(x, y) != background) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

} // namespace

// MARK: Stepper

TEST(Stepper, ValuesStayBetweenTheLimitsAndStepsWrapOnlyWhenAsked)
{
    auto stepper = make<Stepper>();
    EXPECT_EQ(stepper->minValue(), 0);
    EXPECT_EQ(stepper->maxValue(), 59);
    EXPECT_FALSE(stepper->autorepeat());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double set, expected;
    };
    for (const Case& c : { Case { 10, 10 }, Case { 100, 59 }, Case { -5, 0 }, Case { nan, 0 }, Case { 2.5, 2.5 } }) {
        stepper->setDoubleValue(c.set);
        EXPECT_EQ(stepper->doubleValue(), c.expected) << c.set;
    }
    // Narrowing the range pulls the value in.
    stepper->setMaxValue(2);
    EXPECT_EQ(stepper->doubleValue(), 2);
    stepper->setMinValue(5);
    EXPECT_EQ(stepper->maxValue(), 5);
    EXPECT_EQ(stepper->doubleValue(), 5);

    stepper->setMinValue(0);
    stepper->setMaxValue(10);
    stepper->setIncrement(4);
    stepper->setDoubleValue(8);
    auto target = make<ActionTarget>();
    stepper->setTarget(target.get());
    stepper->setAction(Sel("act:"));
    stepper->stepUp(); // 12 → held at 10
    EXPECT_EQ(stepper->doubleValue(), 10);
    stepper->setValueWraps(true);
    stepper->stepUp(); // past the top: to the bottom
    EXPECT_EQ(stepper->doubleValue(), 0);
    stepper->stepDown();
    EXPECT_EQ(stepper->doubleValue(), 10);
    EXPECT_EQ(target->senders.size(), 3u);
    stepper->setEnabled(false);
    stepper->stepDown();
    EXPECT_EQ(stepper->doubleValue(), 10);
    EXPECT_EQ(target->senders.size(), 3u);
}

TEST(Stepper, APressOnTheUpperHalfStepsUpAndOnTheLowerHalfDown)
{
    Ref<plat::Window> window = whiteWindow(Size(100, 100));
    ASSERT_TRUE(window);
    auto stepper = make<Stepper>();
    stepper->setFrame(Rect(10, 10, 19, 28));
    stepper->setDoubleValue(5);
    window->contentView()->addSubview(stepper.get());
    window->sendEvent(mouseEvent(EventType::LeftMouseDown, window.get(), Point(20, 33)).get()); // upper (y up)
    EXPECT_EQ(stepper->doubleValue(), 6);
    window->sendEvent(mouseEvent(EventType::LeftMouseDown, window.get(), Point(20, 14)).get());
    window->sendEvent(mouseEvent(EventType::LeftMouseDown, window.get(), Point(20, 14)).get());
    EXPECT_EQ(stepper->doubleValue(), 4);
    // Drawn: the two halves differ from the white window.
    EXPECT_FALSE(inkOf(pixelsUnder(*window, stepper->frame())).empty());
}

// MARK: Progress indicator

TEST(ProgressIndicator, DeterminateBarsFillTheirShareAndIndeterminateOnesPulseOnATimer)
{
    Ref<plat::Window> window = whiteWindow(Size(220, 60));
    ASSERT_TRUE(window);
    auto bar = make<ProgressIndicator>();
    EXPECT_TRUE(bar->isIndeterminate());
    bar->setIndeterminate(false);
    bar->setMinValue(10);
    bar->setMaxValue(30);
    for (auto [set, value, fraction] : { std::tuple { 20.0, 20.0, 0.5 }, { 50.0, 30.0, 1.0 }, { 0.0, 10.0, 0.0 } }) {
        bar->setDoubleValue(set);
        EXPECT_EQ(bar->doubleValue(), value);
        EXPECT_EQ(bar->fraction(), fraction);
    }
    bar->incrementBy(5);
    EXPECT_EQ(bar->doubleValue(), 15);

    // Half full: the left quarter is drawn as the filled part, the right quarter as the trough.
    bar->setFrame(Rect(10, 20, 200, 12));
    bar->setDoubleValue(20);
    window->contentView()->addSubview(bar.get());
    Pixels p = pixelsUnder(*window, bar->frame());
    EXPECT_NE(p.at(50, 6), p.at(150, 6));
    bar->setDoubleValue(30);
    EXPECT_EQ(pixelsUnder(*window, bar->frame()).at(150, 6), p.at(50, 6));

    // The pulse moves on the run loop's timer while animated, and stops with the animation.
    bar->setIndeterminate(true);
    bar->startAnimation();
    ASSERT_TRUE(runUntil([&] { return bar->pulsePosition() >= 3 * ProgressIndicator::PulseStep; }));
    bar->stopAnimation();
    const double stopped = bar->pulsePosition();
    int ticks = 0;
    auto probe = Timer::make(Date { Date::now().sinceReferenceDate + 0.01 }, 0.01, [&](Timer*) { ++ticks; });
    RunLoop::main()->addTimer(probe.get(), DefaultRunLoopMode);
    runUntil([&] { return ticks >= 20; });
    probe->invalidate();
    EXPECT_EQ(bar->pulsePosition(), stopped);
    // The pulse turns at the ends.
    for (int i = 0; i < 30; ++i) bar->animate();
    EXPECT_GE(bar->pulsePosition(), 0);
    EXPECT_LE(bar->pulsePosition(), 1);
}

// MARK: Disclosure button

TEST(Button, ADisclosureTrianglePointsRightWhenOffAndDownWhenOn)
{
    Ref<plat::Window> window = whiteWindow(Size(60, 60));
    ASSERT_TRUE(window);
    // Grey, so that the triangle shows in a light or a dark theme's text colour.
    window->setBackgroundColor(Color::createSRGB(0.5, 0.5, 0.5));
    auto button = make<Button>(Button::Type::Disclosure);
    EXPECT_EQ(button->fittingSize(), Size(13, 13));
    button->setFrame(Rect(10, 10, 13, 13));
    window->contentView()->addSubview(button.get());
    const uint32_t grey = pixelsUnder(*window, Rect(40, 40, 1, 1)).at(0, 0);
    // How much the triangle covers of each half of the square (differences from the grey).
    struct Halves {
        double left = 0, right = 0, top = 0, bottom = 0;
    };
    auto halvesOf = [&](const Pixels& p) {
        Halves h;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const double d = std::abs(int(p.at(x, y) & 0xFF) - int(grey & 0xFF));
                if (x < p.width / 2) h.left += d;
                if (x > p.width / 2) h.right += d;
                if (y < p.height / 2) h.top += d;
                if (y > p.height / 2) h.bottom += d;
            }
        return h;
    };
    Halves off = halvesOf(pixelsUnder(*window, button->frame()));
    button->performClick();
    EXPECT_EQ(button->state(), Button::OnState);
    Halves on = halvesOf(pixelsUnder(*window, button->frame()));
    // Pointing right: its broad side on the left; pointing down: its broad side on top.
    EXPECT_GT(off.left, 2 * off.right);
    EXPECT_NEAR(off.top, off.bottom, off.top * 0.2);
    EXPECT_GT(on.top, 2 * on.bottom);
    EXPECT_NEAR(on.left, on.right, on.left * 0.2);
    button->performClick();
    EXPECT_EQ(button->state(), Button::OffState);
}

// MARK: Matrix

TEST(Matrix, CellsAtPointsAndSizeToCellsFollowTheCellSizeAndSpacing)
{
    auto matrix = make<Matrix>(Rect(), Matrix::Mode::Radio, 2, 3);
    matrix->setCellSize(Size(20, 10));
    matrix->setIntercellSpacing(Size(3, 1));
    matrix->sizeToCells();
    EXPECT_EQ(matrix->frame().size, Size(3 * 20 + 2 * 3, 2 * 10 + 1));
    EXPECT_EQ(matrix->cellFrameAtRowColumn(1, 2), Rect(46, 11, 20, 10));
    struct Case {
        Point point;
        long row, column; // -1: no cell
    };
    const Case cases[] = {
        { { 0, 0 }, 0, 0 },
        { { 19.9, 9.9 }, 0, 0 },
        { { 21, 5 }, -1, -1 }, // in the spacing
        { { 24, 5 }, 0, 1 },
        { { 50, 10.5 }, -1, -1 }, // between the rows
        { { 65, 20 }, 1, 2 },
        { { 67, 5 }, -1, -1 }, // right of the last column
        { { -1, 5 }, -1, -1 },
        { { std::nan(""), 5 }, -1, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        long row = -1, column = -1;
        EXPECT_EQ(matrix->getRowColumnForPoint(&row, &column, c.point), c.row >= 0);
        EXPECT_EQ(matrix->cellAtPoint(c.point), matrix->cellAtRowColumn(c.row, c.column));
        if (c.row >= 0) {
            EXPECT_EQ(std::pair(row, column), std::pair(c.row, c.column));
        }
    }
}

TEST(Matrix, ARadioMatrixKeepsExactlyOneCellOn)
{
    auto matrix = make<Matrix>(Rect(), Matrix::Mode::Radio, 2, 2);
    int tag = 0;
    for (Cell* cell : matrix->cells()) cell->setTag(tag++);
    EXPECT_EQ(matrix->selectedCell(), nullptr);
    matrix->selectCellAtRow(0, 1);
    ASSERT_TRUE(matrix->selectCellWithTag(2));
    EXPECT_EQ(matrix->selectedRow(), 1);
    EXPECT_EQ(matrix->selectedColumn(), 0);
    EXPECT_EQ(matrix->selectedTag(), 2);
    auto onCount = [&] {
        int on = 0;
        for (Cell* cell : matrix->cells()) on += cell->state() == 1;
        return on;
    };
    EXPECT_EQ(onCount(), 1);
    EXPECT_EQ(matrix->cellAtRowColumn(1, 0)->state(), 1);
    EXPECT_FALSE(matrix->selectCellWithTag(9));
    // No empty selection unless allowed.
    matrix->deselectAllCells();
    matrix->selectCellAtRow(-1, -1);
    EXPECT_EQ(matrix->selectedTag(), 2);
    matrix->setAllowsEmptySelection(true);
    matrix->deselectAllCells();
    EXPECT_EQ(matrix->selectedCell(), nullptr);
    EXPECT_EQ(onCount(), 0);
    // Removing the selected row drops the selection; the cells below move up.
    matrix->selectCellAtRow(1, 1);
    Cell* below = matrix->cellAtRowColumn(1, 1);
    matrix->removeRow(0);
    EXPECT_EQ(matrix->selectedRow(), 0);
    EXPECT_EQ(matrix->selectedCell(), below);
    matrix->removeRow(0);
    EXPECT_EQ(matrix->selectedCell(), nullptr);
    EXPECT_EQ(matrix->numberOfRows(), 0);
}

TEST(Matrix, NewPlacesGetCellsFromMakeCellAndAPressTracksToTheRelease)
{
    // A subclass's cells, as the transitions grid makes its own.
    class TextMatrix : public Matrix {
    public:
        using Matrix::Matrix;
        int made = 0;
        Ref<Cell> makeCellAtRowColumn(long row, long column) override
        {
            ++made;
            return TextFieldCell::create(std::to_string(row) + "," + std::to_string(column));
        }
    };
    Ref<plat::Window> window = whiteWindow(Size(200, 100));
    ASSERT_TRUE(window);
    auto matrix = make<TextMatrix>(Rect(0, 0, 0, 0), Matrix::Mode::Radio, 0, 0);
    matrix->renewRowsColumns(1, 3);
    matrix->addRow();
    EXPECT_EQ(matrix->made, 6);
    EXPECT_EQ(objectCast<TextFieldCell>(matrix->cellAtRowColumn(1, 2))->stringValue(), "1,2");
    // A prototype is copied when the class makes no cells of its own.
    auto plain = make<Matrix>();
    auto prototype = TextFieldCell::create("p");
    plain->setPrototype(prototype.get());
    plain->renewRowsColumns(1, 2);
    ASSERT_TRUE(objectCast<TextFieldCell>(plain->cellAtRowColumn(0, 1)));
    EXPECT_NE(plain->cellAtRowColumn(0, 1), prototype.get());
    EXPECT_EQ(objectCast<TextFieldCell>(plain->cellAtRowColumn(0, 1))->stringValue(), "p");

    matrix->setCellSize(Size(40, 20));
    matrix->setIntercellSpacing(Size(0, 0));
    matrix->sizeToCells();
    matrix->setFrameOrigin(Point(10, 10)); // 120 × 40, flipped: row 0 on top
    window->contentView()->addSubview(matrix.get());
    auto target = make<ActionTarget>();
    matrix->setTarget(target.get());
    matrix->setAction(Sel("act:"));
    // Pressed on row 0 column 0 (the top: base y 45), dragged to row 1 column 2, released there.
    EventQueue::postEvent(mouseEvent(EventType::LeftMouseDragged, window.get(), Point(115, 15)).get(), false);
    EventQueue::postEvent(mouseEvent(EventType::LeftMouseUp, window.get(), Point(115, 15)).get(), false);
    window->sendEvent(mouseEvent(EventType::LeftMouseDown, window.get(), Point(15, 45)).get());
    EXPECT_EQ(matrix->selectedRow(), 1);
    EXPECT_EQ(matrix->selectedColumn(), 2);
    EXPECT_EQ(target->senders, std::vector<Object*> { matrix.get() });
    EXPECT_EQ(matrix->clickedCell(), matrix->cellAtRowColumn(1, 2));
    // Released off the cells: the selection stays where tracking left it, no action.
    EventQueue::postEvent(mouseEvent(EventType::LeftMouseUp, window.get(), Point(190, 90)).get(), false);
    window->sendEvent(mouseEvent(EventType::LeftMouseDown, window.get(), Point(15, 45)).get());
    EXPECT_EQ(target->senders.size(), 1u);
    EXPECT_EQ(EventQueue::count(), 0u);
}

// MARK: Pop-up button

namespace {

// Chooses the item of `choice` (or none) when its menu is run.
class ScriptedPopUp : public PopUpButton {
public:
    long choice = -1;
    int runs = 0;

protected:
    MenuItem* trackMenu() override
    {
        ++runs;
        return itemAtIndex(choice);
    }
};

} // namespace

TEST(PopUpButton, SelectionByIndexItemAndTagMarksTheSelectedItem)
{
    auto popUp = make<PopUpButton>();
    EXPECT_EQ(popUp->indexOfSelectedItem(), -1);
    popUp->addItemsWithTitles({ "Red", "Green", "Blue" });
    // The first item added is selected.
    EXPECT_EQ(popUp->titleOfSelectedItem(), "Red");
    popUp->itemAtIndex(2)->setTag(7);
    struct Case {
        const char* name;
        std::function<void()> select;
        long index;
    };
    const Case cases[] = {
        { "index", [&] { popUp->selectItemAtIndex(1); }, 1 },
        { "tag", [&] { EXPECT_TRUE(popUp->selectItemWithTag(7)); }, 2 },
        { "unknown tag keeps it", [&] { EXPECT_FALSE(popUp->selectItemWithTag(99)); }, 2 },
        { "item", [&] { popUp->selectItem(popUp->itemWithTitle("Red")); }, 0 },
        { "title", [&] { popUp->selectItemWithTitle("Blue"); }, 2 },
        { "index out of range clears", [&] { popUp->selectItemAtIndex(5); }, -1 },
        { "new title is added", [&] { popUp->setTitle("Black"); }, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.select();
        EXPECT_EQ(popUp->indexOfSelectedItem(), c.index);
        for (long i = 0; i < popUp->numberOfItems(); ++i)
            EXPECT_EQ(popUp->itemAtIndex(i)->state(), i == c.index ? MenuItem::OnState : MenuItem::OffState) << i;
    }
    EXPECT_EQ(popUp->title(), "Black");
    EXPECT_EQ(popUp->selectedTag(), 0);
    // The selected item taken out: synchronising moves the selection to the first item.
    popUp->menu()->removeItem(popUp->selectedItem());
    EXPECT_EQ(popUp->selectedItem(), nullptr);
    popUp->synchronizeTitleAndSelectedItem();
    EXPECT_EQ(popUp->titleOfSelectedItem(), "Red");
    // A title added twice stays once.
    popUp->addItemWithTitle("Green");
    EXPECT_EQ(popUp->itemTitles(), (std::vector<std::string> { "Red", "Blue", "Green" }));
    // A pull-down button shows its first item and keeps no selection.
    auto pullDown = make<PopUpButton>(true);
    pullDown->addItemsWithTitles({ "Actions", "Copy" });
    pullDown->selectItemAtIndex(1);
    EXPECT_EQ(pullDown->indexOfSelectedItem(), -1);
    EXPECT_EQ(pullDown->title(), "Actions");
}

TEST(PopUpButton, RunningTheMenuPostsItsNoticesAroundTheChoice)
{
    auto popUp = make<ScriptedPopUp>();
    popUp->addItemsWithTitles({ "One", "Two", "Three" });
    auto target = make<ActionTarget>();
    popUp->setTarget(target.get());
    popUp->setAction(Sel("act:"));
    NoticeLog log;
    log.watch(popUp.get(), PopUpButtonWillPopUpNotification);
    log.watch(popUp->menu(), MenuDidEndTrackingNotification);
    log.watch(popUp->menu(), MenuWillSendActionNotification);

    // Closed without a choice: no action, the selection stays.
    popUp->performClick();
    EXPECT_EQ(
        log.names, (std::vector<std::string> { PopUpButtonWillPopUpNotification, MenuDidEndTrackingNotification }));
    EXPECT_TRUE(target->senders.empty());
    EXPECT_EQ(popUp->indexOfSelectedItem(), 0);

    // A choice: selected, announced with the item, then the button's action.
    log.names.clear();
    log.infos.clear();
    popUp->choice = 2;
    popUp->performClick();
    EXPECT_EQ(log.names,
        (std::vector<std::string> {
            PopUpButtonWillPopUpNotification, MenuDidEndTrackingNotification, MenuWillSendActionNotification }));
    EXPECT_EQ(log.infos.back()["MenuItem"].asObject(), popUp->itemAtIndex(2));
    EXPECT_EQ(popUp->indexOfSelectedItem(), 2);
    EXPECT_EQ(target->senders, std::vector<Object*> { popUp.get() });

    // An item with its own action sends that, with the item as sender; a disabled item nothing.
    popUp->itemAtIndex(1)->setAction(Sel("act:"));
    popUp->itemAtIndex(1)->setTarget(target.get());
    popUp->choice = 1;
    popUp->performClick();
    EXPECT_EQ(target->senders.back(), popUp->itemAtIndex(1));
    popUp->setAutoenablesItems(false);
    popUp->itemAtIndex(0)->setEnabled(false);
    popUp->choice = 0;
    popUp->performClick();
    EXPECT_EQ(target->senders.size(), 2u);
    EXPECT_EQ(popUp->indexOfSelectedItem(), 1);
    // A disabled button does not open.
    popUp->setEnabled(false);
    const int runs = popUp->runs;
    popUp->performClick();
    EXPECT_EQ(popUp->runs, runs);
}

TEST(PopUpButton, ItDrawsTheSelectedTitle)
{
    Ref<plat::Window> window = whiteWindow(Size(200, 60));
    ASSERT_TRUE(window);
    auto popUp = make<PopUpButton>();
    popUp->addItemsWithTitles({ "I", "WWWWWWWW" });
    popUp->setFrame(Rect(10, 10, 180, 30));
    window->contentView()->addSubview(popUp.get());
    auto inkBetween = [&](int from, int to) {
        Pixels p = pixelsUnder(*window, popUp->frame());
        long dark = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = from; x < to; ++x) dark += ((p.at(x, y) >> 8) & 0xFF) < 128;
        return dark;
    };
    // The wide title reaches far to the right of the narrow one; the arrow's box is left out.
    const long narrow = inkBetween(30, 140);
    popUp->selectItemAtIndex(1);
    EXPECT_GT(inkBetween(30, 140), narrow + 50);
}

// MARK: Cells

TEST(TextFieldCell, TextIsPlacedByAlignmentAndStaysUprightInEitherView)
{
    auto cell = TextFieldCell::create("Fade");
    cell->setTextColor(Color::createSRGB(1, 0, 0).get());
    const Size size(120, 30);
    const Rect frame(0, 0, 120, 30);
    struct Case {
        int64_t alignment;
        bool flipped;
    };
    std::map<std::pair<int64_t, bool>, Ink> inks;
    for (const Case& c : { Case { TextAlignmentLeft, false }, Case { TextAlignmentLeft, true },
             Case { TextAlignmentRight, true }, Case { TextAlignmentCenter, true } }) {
        cell->setAlignment(c.alignment);
        Pixels p = drawCell(*cell, size, c.flipped, frame);
        Ink ink = inkOf(p);
        ASSERT_FALSE(ink.empty());
        inks[{ c.alignment, c.flipped }] = ink;
        // Red text, as asked (edges blend with the white).
        bool red = false;
        for (uint32_t px : p.rgb) {
            const uint32_t r = px >> 16, g = (px >> 8) & 0xFF, b = px & 0xFF;
            red = red || (r == 0xFF && g == b && g < 128);
        }
        EXPECT_TRUE(red);
    }
    const Ink left = inks[{ TextAlignmentLeft, true }], right = inks[{ TextAlignmentRight, true }];
    EXPECT_LE(left.left, TextFieldCell::TextInset + 1);
    EXPECT_GE(right.right, 120 - TextFieldCell::TextInset - 2);
    const Ink centre = inks[{ TextAlignmentCenter, true }];
    EXPECT_NEAR(centre.left + centre.right, 120, 3);
    // Upright either way: the same picture in both kinds of view, starting at the frame's top.
    const Ink unflipped = inks[{ TextAlignmentLeft, false }];
    EXPECT_EQ(unflipped.top, left.top);
    EXPECT_EQ(unflipped.bottom, left.bottom);
    EXPECT_LT(left.top, 10);

    // The background only when asked; the frame less nothing else.
    cell->setBackgroundColor(Color::createSRGB(0, 0, 1).get());
    EXPECT_EQ(drawCell(*cell, size, true, frame).at(119, 29), 0xFFFFFFu);
    cell->setDrawsBackground(true);
    EXPECT_EQ(drawCell(*cell, size, true, frame).at(119, 29), 0x0000FFu);
}

TEST(TextFieldCell, LongTextWrapsOrIsCutAsTheLineBreakModeSays)
{
    auto cell = TextFieldCell::create("one two three four five six seven eight");
    const Size size(80, 60);
    cell->setLineBreakMode(LineBreakByWordWrapping);
    Ink wrapped = inkOf(drawCell(*cell, size, true, Rect(0, 0, 80, 60)));
    cell->setLineBreakMode(LineBreakByTruncatingTail);
    Ink oneLine = inkOf(drawCell(*cell, size, true, Rect(0, 0, 80, 60)));
    EXPECT_GT(wrapped.bottom - wrapped.top, 2 * (oneLine.bottom - oneLine.top));
    EXPECT_LE(oneLine.right, 80 - TextFieldCell::TextInset);
    EXPECT_FALSE(cell->wraps());

    struct Case {
        Value value;
        std::string text;
    };
    for (const Case& c : { Case { Value("abc"), "abc" }, Case { Value(), "" }, Case { Value(int64_t(12)), "12" } }) {
        cell->setObjectValue(c.value);
        EXPECT_EQ(cell->stringValue(), c.text);
    }
    // A copy keeps the settings and is a text cell again.
    cell->setAlignment(TextAlignmentRight);
    Ref<Cell> copy = cell->copyBaseCell();
    ASSERT_TRUE(objectCast<TextFieldCell>(copy.get()));
    EXPECT_EQ(objectCast<TextFieldCell>(copy.get())->alignment(), TextAlignmentRight);
    EXPECT_EQ(objectCast<TextFieldCell>(copy.get())->stringValue(), "12");
}

TEST(ImageCell, TheImageIsScaledAndAlignedInTheFrame)
{
    auto image = PlatformImage::create(Size(40, 20));
    auto cell = ImageCell::create(image.get());
    const Rect frame(0, 0, 100, 50);
    struct Case {
        int scaling, alignment;
        bool flipped;
        Rect expected;
    };
    const Case cases[] = {
        { ImageScaleProportionallyDown, ImageAlignCenter, false, Rect(30, 15, 40, 20) }, // never up
        { ImageScaleProportionallyUpOrDown, ImageAlignCenter, false, Rect(0, 0, 100, 50) },
        { ImageScaleAxesIndependently, ImageAlignTopLeft, false, Rect(0, 0, 100, 50) },
        { ImageScaleNone, ImageAlignTopLeft, false, Rect(0, 30, 40, 20) }, // top: high y
        { ImageScaleNone, ImageAlignTopLeft, true, Rect(0, 0, 40, 20) }, // top: low y
        { ImageScaleNone, ImageAlignBottomRight, true, Rect(60, 30, 40, 20) },
        { ImageScaleNone, 42, false, Rect(30, 15, 40, 20) }, // unknown: centre
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scaling << "/" << c.alignment << "/" << c.flipped);
        cell->setImageScaling(c.scaling);
        cell->setImageAlignment(c.alignment);
        EXPECT_EQ(cell->imageRectForBounds(frame, c.flipped), c.expected);
    }
    // Larger than the frame: scaled down proportionally.
    auto big = PlatformImage::create(Size(200, 50));
    cell->setImage(big.get());
    cell->setImageScaling(ImageScaleProportionallyDown);
    cell->setImageAlignment(ImageAlignCenter);
    EXPECT_EQ(cell->imageRectForBounds(frame, false), Rect(0, 13, 100, 25)); // 12.5 rounded
    // No image or an image without size: nothing.
    cell->setImage(PlatformImage::create(Size(0, 10)).get());
    EXPECT_EQ(cell->imageRectForBounds(frame, false), Rect());
}

TEST(ImageCell, ItDrawsUprightInAFlippedView)
{
    // Red above blue.
    auto image = PlatformImage::create(Size(10, 10));
    ASSERT_TRUE(image->lockFocus());
    GraphicsContext* context = currentGraphicsContext();
    context->setRGBFillColor(0, 0, 1, 1);
    context->fillRect(Rect(0, 0, 10, 5));
    context->setRGBFillColor(1, 0, 0, 1);
    context->fillRect(Rect(0, 5, 10, 5));
    image->unlockFocus();
    auto cell = ImageCell::create(image.get());
    cell->setImageScaling(ImageScaleNone);
    for (bool flipped : { false, true }) {
        SCOPED_TRACE(flipped);
        Pixels p = drawCell(*cell, Size(10, 10), flipped, Rect(0, 0, 10, 10));
        EXPECT_EQ(p.at(5, 1), 0xFF0000u);
        EXPECT_EQ(p.at(5, 8), 0x0000FFu);
    }
}

// MARK: Preference pane

TEST(PreferencePane, ItAnswersNowByDefaultAndPostsTheReplyOfALaterAnswer)
{
    class LaterPane : public PreferencePane {
    public:
        UnselectReply shouldUnselect() override { return UnselectReply::Later; }
    };
    auto plain = make<PreferencePane>();
    EXPECT_EQ(plain->shouldUnselect(), PreferencePane::UnselectReply::Now);
    EXPECT_EQ(plain->loadMainView(), nullptr);
    EXPECT_EQ(plain->mainView(), nullptr);
    auto view = View::create(Rect(0, 0, 10, 10));
    plain->setMainView(view.get());
    plain->setInitialKeyView(view.get());
    EXPECT_EQ(plain->mainView(), view.get());
    EXPECT_EQ(plain->initialKeyView(), view.get());

    auto pane = make<LaterPane>();
    NoticeLog log;
    log.watch(pane.get());
    log.watch(plain.get());
    pane->replyToShouldUnselect(true);
    pane->replyToShouldUnselect(false);
    EXPECT_EQ(log.names,
        (std::vector<std::string> { PreferencePaneDoUnselectNotification, PreferencePaneCancelUnselectNotification }));
}
