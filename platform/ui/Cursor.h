// Pointer shapes: the standard ones by name, or an image with a hot spot. One cursor is current
// for the process (shown over every window of ours while the pointer is inside it); a stack lets
// code show a cursor for a while (`push`) and put the previous one back (`pop`).
//
//   Cursor::crosshairCursor()->push();   // while the pointer is over the drawing area
//   ...
//   Cursor::pop();
//
// Hiding is apart from the stack: `hide` requests nest and the cursor shows again once each has
// been matched by an `unhide`; `setHiddenUntilMouseMoves` hides it until the pointer next moves
// over a window of ours. While hidden, our windows show a blank pointer, whatever the stack holds.
//
// Main-thread only. Without a display the cursors still exist and the stack still works; nothing
// is shown.
#pragma once

#include "platform/graphics/Image.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"

#include <string>

namespace plat {

class Cursor : public Object {
    QUOR_OBJECT(Cursor, Object)
public:
    // The standard shapes (made once, never freed).
    static Cursor* arrowCursor();
    static Cursor* crosshairCursor();
    static Cursor* IBeamCursor();
    static Cursor* pointingHandCursor();
    static Cursor* openHandCursor();
    static Cursor* closedHandCursor();
    static Cursor* resizeLeftRightCursor();
    static Cursor* resizeUpDownCursor();
    static Cursor* operationNotAllowedCursor();
    // An image cursor; the hot spot is in the image's points from its upper-left corner.
    static Ref<Cursor> cursorWithImage(Image* image, Point hotSpot);

    // The toolkit's name of a standard shape ("default", "crosshair", ...), empty for an image.
    const std::string& name() const { return name_; }
    Image* image() const { return image_.get(); }
    Point hotSpot() const { return hotSpot_; }
    // The picture and hot spot the cursor shows. An image cursor answers its own. A standard
    // shape answers the picture of the cursor theme for its name (asked of the toolkit once per
    // name and kept), in points with the hot spot from its upper-left corner. False, with nothing
    // written, without a display or when the theme has no picture for the name.
    bool imageAndHotSpot(Ref<Image>* image, Point* hotSpot) const;

    // Makes this the current cursor (the top of the stack is replaced; an empty stack gets it).
    void set();
    // Pushes this cursor and makes it current.
    void push();
    // Takes the top cursor off and makes the one below current (the arrow when none is left).
    // Popping an empty stack does nothing.
    static void pop();
    static Cursor* currentCursor();
    // How many cursors the stack holds (tests and diagnostics).
    static size_t stackDepth();

    // One more hide request; the pointer is blank until every request has been matched.
    static void hide();
    // Matches one hide request; with none outstanding it does nothing.
    static void unhide();
    // Hide requests not matched yet.
    static size_t hideDepth();
    // Blank until the pointer next moves over one of our windows (false shows it again at once).
    static void setHiddenUntilMouseMoves(bool flag);
    static bool isHiddenUntilMouseMoves();
    // Windows report every pointer motion here; it ends a hiding until the mouse moves.
    static void noteMouseMoved();

    // The requests that came through to the toolkit side since the process started: `set`,
    // `push` and `pop` (sets), `hide`, `unhide` (matched ones only) and hidings until the mouse
    // moves. Tests compare two readings to see what a piece of code asked of the platform.
    struct Requests {
        uint64_t sets = 0;
        uint64_t hides = 0;
        uint64_t unhides = 0;
        uint64_t hidesUntilMouseMoves = 0;
    };
    static Requests requests();

    Cursor() = default;

private:
    static Cursor* standard(const char* name);
    // Shows the current cursor in every window of ours.
    static void apply();

    std::string name_;
    Ref<Image> image_;
    Point hotSpot_;
};

} // namespace plat
