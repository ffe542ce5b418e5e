// The export scene: a 640 × 480 stack holding every kind of object the system has, made with the
// model as a user would make it, for the tests that send a stack out of the program (exchange XML,
// the tablet package, the HTML5 dictionaries) and bring it back.
//
// Card 1 ("Everything"): a painted background; a picture (PNG media) with a shadow and 0.8
// opacity; a vector rectangle whose click goes to the next card (pointing-hand cursor, a
// comment, draggable); a hidden vector oval; a brush stroke; a button in the system style and one
// in a custom (shape) style; a system push button; a one-line text view; a text turned by 30°;
// a text view holding a link whose click goes to the next card; a cel movie (four frames) and an
// animated GIF; a movie (the file given); a video service. The card's arrival shows the hidden
// oval after a long delay (its arrive timer), and the stack has a repeating default timer.
// Card 2 ("Web and camera"): a web element and a live video object of camera 0.
// Cards 3 and 4 ("Group A", "Group B"): one card group, sharing a painted background and a group
// object; card 4 adds an object of its own.
#pragma once

#include "deckcore/model/KXStack.h"
#include "platform/runtime/Geometry.h"

#include <filesystem>
#include <string>
#include <vector>

class KXNewMedia;

namespace exportscene {

inline constexpr double kCardWidth = 640, kCardHeight = 480;
inline constexpr size_t kCardCount = 4;

// Object names on card 1 (each unique on its card).
inline constexpr const char* kPictureName = "Picture";
inline constexpr const char* kRectangleName = "Next Block";
inline constexpr const char* kHiddenName = "Hidden Oval";
inline constexpr const char* kBrushName = "Brush";
inline constexpr const char* kSystemStyleButtonName = "System Style";
inline constexpr const char* kCustomButtonName = "Shape";
inline constexpr const char* kDesignButtonName = "Design";
inline constexpr const char* kPushButtonName = "Push";
inline constexpr const char* kOneLineTextName = "One Line";
inline constexpr const char* kRotatedTextName = "Turned";
inline constexpr const char* kLinkTextName = "Link Text";
inline constexpr const char* kLinkTitle = "next card";
inline constexpr const char* kCelMovieName = "Cels";
inline constexpr const char* kGIFMovieName = "Animated";
inline constexpr const char* kMovieName = "Movie";
inline constexpr const char* kVideoServiceName = "Video Service";
// Card 2.
inline constexpr const char* kWebElementName = "Page";
inline constexpr const char* kLiveVideoName = "Camera";
// Cards 3 and 4.
inline constexpr const char* kGroupObjectName = "Shared Panel";
inline constexpr const char* kGroupCardObjectName = "Own Oval";

// Frames on card 1, in card coordinates (y down). A turned item turns about its frame's origin.
inline const plat::Rect kPictureFrame { { 20, 20 }, { 160, 120 } };
inline const plat::Rect kRectangleFrame { { 200, 20 }, { 120, 80 } };
inline const plat::Rect kHiddenFrame { { 340, 20 }, { 80, 60 } };
inline const plat::Point kBrushOrigin { 440, 20 };
inline const plat::Rect kSystemStyleButtonFrame { { 20, 160 }, { 110, 28 } };
inline const plat::Rect kCustomButtonFrame { { 160, 160 }, { 130, 90 } };
inline const plat::Rect kDesignButtonFrame { { 20, 200 }, { 129, 24 } };
inline const plat::Rect kPushButtonFrame { { 310, 160 }, { 100, 30 } };
inline const plat::Rect kOneLineTextFrame { { 20, 270 }, { 240, 24 } };
inline const plat::Rect kRotatedTextFrame { { 420, 120 }, { 220, 26 } };
inline constexpr double kRotationDegrees = 30;
inline const plat::Rect kLinkTextFrame { { 20, 310 }, { 240, 24 } };
inline const plat::Rect kCelMovieFrame { { 280, 270 }, { 40, 40 } };
inline const plat::Rect kGIFMovieFrame { { 340, 270 }, { 80, 40 } };
inline const plat::Rect kMovieFrame { { 20, 350 }, { 160, 120 } };
inline const plat::Rect kVideoServiceFrame { { 440, 330 }, { 180, 135 } };
// Card 2.
inline const plat::Rect kWebElementFrame { { 20, 20 }, { 300, 200 } };
inline const plat::Rect kLiveVideoFrame { { 340, 20 }, { 240, 180 } };
// Cards 3 and 4.
inline const plat::Rect kGroupObjectFrame { { 40, 40 }, { 240, 120 } };
inline const plat::Rect kGroupCardObjectFrame { { 360, 240 }, { 160, 160 } };

// Timers: card 1's arrive timer runs its action after this delay, once; the stack's default
// timer repeats every kStackTimerDelay.
inline constexpr double kArriveTimerDelay = 30;
inline constexpr double kStackTimerDelay = 5;

// What a built scene keeps alive until it is saved: the media library holds no item by itself.
struct Scene {
    std::vector<plat::Ref<KXNewMedia>> media;
    std::string failure; // empty when every object was made
    bool ok() const { return failure.empty(); }
};

// Fills `stack` (a new stack of one card) with the scene. `moviePath`: the movie file whose
// bytes the movie object shows (an H.264 MPEG-4 file suits browsers and the player alike).
Scene buildExportStack(KXStack* stack, const std::filesystem::path& moviePath);

// Builds the scene into a new document and saves it as a stack package at `package`; false with
// `failure` set when something could not be made or written.
bool writeExportStack(
    const std::filesystem::path& package, const std::filesystem::path& moviePath, std::string* failure);

// Card 1's regions that a browser draws its own way: the texts (text views and button titles),
// and the movie and video-service rectangles; each in card coordinates, the turned text as its
// bounding box.
std::vector<plat::Rect> textRegions();
std::vector<plat::Rect> movieRegions();

} // namespace exportscene
