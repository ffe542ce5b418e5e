// Where things are on the cards of the demonstration stack that make_demo_stack writes into the
// Stackrunner bundle: shared with the tests and the benchmark that click and key through the
// stack in the running program, so that they aim where the tool put things.
//
// Coordinates are the card's (origin at the top left, y growing downwards), in points; the
// player shows a card at one pixel per point.
#pragma once

#include <cstddef>

namespace demostack {

struct Frame {
    double x, y, width, height;
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
};

inline constexpr double kCardWidth = 640, kCardHeight = 480;
// The bundle's stack: four cards of shapes, pictures and painted backgrounds, then a card for each
// kind of object and action the player plays (text and links, buttons, an animation, a movie, a
// sound, speech, a transition), each titled and saying in a line what to try on it. The stack
// `--transitions` writes holds the first four only.
inline constexpr size_t kShapeCardCount = 4;
inline constexpr size_t kCardCount = kShapeCardCount + 7;
// The package's name inside "Contents/Stack".
inline constexpr const char* kPackageName = "Demo.stack";

// Every card's arrow, at the same place: its click goes to the next card (the last card's to the
// first, through a one-second dissolve in the bundle's stack). The arrow points right and fills the middle of its
// frame, so a click at the frame's middle always lands on it.
inline constexpr Frame kArrowFrame { 536, 392, 88, 64 };

// The transitions of the arrows of cards 1 to 4 in the stack `make_demo_stack --transitions`
// writes (the bundle's own stack changes cards without one).
inline constexpr const char* kArrowTransitions[kShapeCardCount] = { "Fade", "PushLeft", "Twirl", "Zoom" };

// `make_demo_stack --pictures`: one card whose pictures stand in a row at their pixel size, the
// first with its top left at (kPictureMargin, kPictureMargin), each kPictureMargin right of the
// one before.
inline constexpr double kPictureMargin = 20;

// `make_demo_stack --movies M [N] PACKAGE`: one card holding movie M with its controller bar
// (placed, so it plays on arriving at the card), movie N (which does not) and a push button
// whose click plays N from 1 s to 3 s and hides it when done. M's frame holds its picture and,
// below it, the bar; both pictures are shown at 1:1 for movies of kMoviePictureWidth ×
// kMoviePictureHeight. Without N the card holds M and the button alone (the yardstick of the
// card once N is hidden).
inline constexpr double kMoviePictureWidth = 320, kMoviePictureHeight = 240, kMovieBarHeight = 16;
inline constexpr Frame kMovieFrame { 0, 20, kMoviePictureWidth, kMoviePictureHeight + kMovieBarHeight };
inline constexpr Frame kSecondMovieFrame { kMoviePictureWidth, 20, kMoviePictureWidth, kMoviePictureHeight };
inline constexpr Frame kMovieButtonFrame { 40, 400, 140, 40 };
inline constexpr double kSecondMovieStart = 1, kSecondMovieEnd = 3;

// The live-video stack: one card painted kLiveCardColor, a live video object showing camera 0 at
// kLiveVideoFrame, played by the card's arrive action.
inline constexpr Frame kLiveVideoFrame { 100, 80, 320, 240 };
inline constexpr double kLiveCardColor[3] = { 0.9, 0.85, 0.7 };

// `make_demo_stack --sound FILE PACKAGE`: one card with a push button whose click plays the sound
// FILE through a play-sound action with one entry: at kSoundVolume, over the range from
// kSoundRangeStart for kSoundRangeLength seconds, kSoundPlayCount times.
inline constexpr Frame kSoundButtonFrame { 40, 400, 140, 40 };
inline constexpr float kSoundVolume = 0.5f;
inline constexpr double kSoundRangeStart = 0.5, kSoundRangeLength = 1.0;
inline constexpr unsigned kSoundPlayCount = 2;

// `make_demo_stack --speech PACKAGE`: two cards. Card 1 holds the shape named kNextCardCommand
// (its click: the next card), a push button "Say" at kSayButtonFrame whose click speaks
// kNextCardCommand (text to speech), and an arrive action that listens for the names of that
// shape and of card 2's shape named kGoBackCommand (its click: the previous card).
inline constexpr const char* kNextCardCommand = "next card";
inline constexpr const char* kGoBackCommand = "go back";
inline constexpr Frame kSpokenShapeFrame { 220, 160, 200, 120 };

// `make_demo_stack --board PACKAGE`: two cards. The stack's arrive action sets up the board (digital
// pin 13 output 1, pin 9 PWM 128, pin 2 input, analog pin 0 analog), card 1's watches it: the shape named
// kBoardShapeName, whose click goes to the next card, fires when digital pin 2 reads 1 (input) and
// analog pin 0 reads 500 to 1023 (analog). Card 2 has a background of its own.
inline constexpr const char* kBoardShapeName = "Go";
inline constexpr Frame kBoardShapeFrame { 240, 180, 160, 120 };
inline constexpr Frame kSayButtonFrame { 40, 400, 140, 40 };

// `make_demo_stack --text-actions PACKAGE`: the typing, text and presentation actions. Three cards;
// card 1 holds the editable text view kTypedTextFrame (empty, DejaVu Sans kTypedTextPoints) and
// push buttons whose clicks run, in turn:
// - "Type": a ghost writer into the text view at speed 3 typing "Helo", moving left, "l", moving
//   right, " world!" and a backspace, which leaves kTypedText;
// - "Check": compare text, the text view equal to kExpectedAnswer with case ignored; the right
//   answer's object is the hidden rectangle kRightFrame, the wrong answer's kWrongFrame, each
//   showing itself when its actions run;
// - "Sequence": a sequencer of the hidden rectangles kSequenceFrames at kSequenceDelays, each
//   showing itself when its actions run;
// - "Slides": a slide show, "No Transition", kSlideSeconds a slide, once, back to card 1;
// - "Print": print card, centred, no page setup and no print panel asked;
// - "Save text": writes the text view's text in place of kSavedTextName's, a file named relative
//   to the stack's folder.
// Cards 2 and 3 hold one rectangle each (kSlideFrames). Every rectangle is a shape without
// outline in the colour of its kind. The stack's paper is US Letter turned sideways with margins
// that leave room for the card at its own size (kPrintPaper, kPrintMargins: left, right, top,
// bottom).
inline constexpr Frame kTypedTextFrame { 40, 40, 360, 60 };
inline constexpr double kTypedTextPoints = 18;
inline constexpr const char* kTypedText = "Hello world";
inline constexpr const char* kExpectedAnswer = "hello WORLD";
inline constexpr const char* kSavedTextName = "typed.txt";
enum TextActionsButton : size_t {
    kTypeButton,
    kCheckButton,
    kSequenceButton,
    kSlidesButton,
    kPrintButton,
    kSaveButton
};
inline constexpr size_t kTextActionsButtonCount = 6;
inline constexpr const char* kTextActionsButtonTitles[kTextActionsButtonCount]
    = { "Type", "Check", "Sequence", "Slides", "Print", "Save text" };
inline constexpr Frame kTextActionsButtonFrames[kTextActionsButtonCount] = { { 460, 40, 140, 36 }, { 460, 90, 140, 36 },
    { 460, 140, 140, 36 }, { 460, 190, 140, 36 }, { 460, 240, 140, 36 }, { 460, 290, 140, 36 } };
inline constexpr Frame kRightFrame { 40, 130, 100, 60 };
inline constexpr double kRightColor[3] = { 0.1, 0.7, 0.2 };
inline constexpr Frame kWrongFrame { 160, 130, 100, 60 };
inline constexpr double kWrongColor[3] = { 0.85, 0.1, 0.1 };
inline constexpr size_t kSequenceCount = 3;
inline constexpr Frame kSequenceFrames[kSequenceCount]
    = { { 40, 240, 80, 80 }, { 140, 240, 80, 80 }, { 240, 240, 80, 80 } };
inline constexpr double kSequenceDelays[kSequenceCount] = { 0, 0.5, 1 };
inline constexpr double kSequenceColors[kSequenceCount][3]
    = { { 0.2, 0.3, 0.9 }, { 0.9, 0.6, 0.1 }, { 0.6, 0.2, 0.7 } };
inline constexpr double kSlideSeconds = 1;
inline constexpr Frame kSlideFrames[2] = { { 100, 100, 200, 150 }, { 300, 200, 250, 180 } };
inline constexpr double kSlideColors[2][3] = { { 0.95, 0.5, 0.1 }, { 0.3, 0.6, 0.6 } };
inline constexpr double kPrintPaper[2] = { 792, 612 };
inline constexpr double kPrintMargins[4] = { 72, 72, 36, 36 };

// `make_demo_stack --web PACKAGE`: web content and a quiz. Two cards of kWebCardWidth ×
// kWebCardHeight on white. Card 1 holds the web element kWebElementFrame, refreshed once a second,
// whose code is kWebElementCode: the box kPageBoxFrame in kPageBoxColor, the link kPageLinkFrame
// to kPageLinkURL and the button kPageButtonFrame, whose click runs the page's own script that
// paints the box kPageRecolouredBoxColor (frames in the page's coordinates). Beside it the
// video-service object kVideoServiceFrame showing the video kVideoServiceIdentifier of the
// service's host (a setting of the program). Card 2 holds the rectangle kQuizMarkFrame in
// kQuizMarkColor and the push buttons kQuizButtonFrames: the first records a correct answer for
// the card, the second an incorrect one; each then shows the hidden rectangle kQuizAnsweredFrame
// in kQuizAnsweredColor.
inline constexpr double kWebCardWidth = 800, kWebCardHeight = 600;
inline constexpr Frame kWebElementFrame { 20, 40, 320, 240 };
inline constexpr Frame kVideoServiceFrame { 360, 40, 425, 355 };
inline constexpr const char* kVideoServiceIdentifier = "abc123";
inline constexpr Frame kPageBoxFrame { 20, 20, 120, 80 };
inline constexpr Frame kPageLinkFrame { 20, 120, 200, 30 };
inline constexpr Frame kPageButtonFrame { 20, 170, 140, 40 };
inline constexpr const char* kPageLinkURL = "http://link.invalid/followed";
inline constexpr int kPageBoxColor[3] = { 200, 30, 30 };
inline constexpr int kPageRecolouredBoxColor[3] = { 30, 60, 200 };
// The frames and colours above, written out.
inline constexpr const char* kWebElementCode
    = "<style>body{margin:0;background:#fff}"
      "#box{position:absolute;left:20px;top:20px;width:120px;height:80px;background:rgb(200,30,30)}"
      "#link{position:absolute;left:20px;top:120px;width:200px;height:30px;display:block;font:16px sans-serif}"
      "#recolour{position:absolute;left:20px;top:170px;width:140px;height:40px;margin:0}</style>"
      "<div id=\"box\"></div><a id=\"link\" href=\"http://link.invalid/followed\">Follow the link</a>"
      "<button id=\"recolour\" onclick=\"recolour()\">Recolour</button>"
      "<script>function recolour(){document.getElementById('box').style.background='rgb(30,60,200)';}</script>";
inline constexpr Frame kQuizMarkFrame { 40, 140, 240, 120 };
inline constexpr double kQuizMarkColor[3] = { 0.2, 0.55, 0.35 };
inline constexpr size_t kQuizButtonCount = 2;
inline constexpr const char* kQuizButtonTitles[kQuizButtonCount] = { "Right", "Wrong" };
inline constexpr Frame kQuizButtonFrames[kQuizButtonCount] = { { 40, 60, 140, 40 }, { 220, 60, 140, 40 } };
inline constexpr Frame kQuizAnsweredFrame { 40, 300, 120, 60 };
inline constexpr double kQuizAnsweredColor[3] = { 0.9, 0.7, 0.1 };
// The answers' file, beside the stack.
inline constexpr const char* kTestResultsName = "KX.Test.Results.txt";

// `make_demo_stack --system PLACE OTHER PACKAGE`: the actions that reach past the stack. One card
// of kCardWidth × kCardHeight on white whose push buttons kSystemButtonFrames run, in turn: the
// pointer to kCursorPosition (from the card's centre, y up: card point kCursorCardPoint); hiding,
// then showing the pointer; a link to kLinkURL; a mail to kMailRecipients about kMailSubject; the
// map placemark of the place file PLACE (kept in the stack as its media); showing kFinderPath in
// the file manager; quitting the application kQuitProbeName; opening the stack whose URL is OTHER
// (the path where it lies while the tool runs; the test moves it beside the stack, as
// kOtherStackName).
enum SystemButton : size_t {
    kCursorButton,
    kHideCursorButton,
    kShowCursorButton,
    kLinkButton,
    kMailButton,
    kPlaceButton,
    kFinderButton,
    kQuitProbeButton,
    kOtherStackButton
};
inline constexpr size_t kSystemButtonCount = 9;
inline constexpr const char* kSystemButtonTitles[kSystemButtonCount]
    = { "Cursor", "Hide", "Show", "Link", "Mail", "Place", "Finder", "Quit Probe", "Other" };
// Two columns, clear of the pointer's place.
inline constexpr Frame kSystemButtonFrames[kSystemButtonCount]
    = { { 40, 40, 140, 36 }, { 40, 90, 140, 36 }, { 40, 140, 140, 36 }, { 40, 190, 140, 36 }, { 40, 240, 140, 36 },
          { 460, 40, 140, 36 }, { 460, 90, 140, 36 }, { 460, 140, 140, 36 }, { 460, 190, 140, 36 } };
inline constexpr double kCursorPosition[2] = { 10, 20 };
inline constexpr double kCursorCardPoint[2] = { 330, 220 };
inline constexpr const char* kLinkURL = "http://127.0.0.1/p?q=1";
inline constexpr const char* kMailRecipients[2] = { "a@example.org", "b@example.org" };
inline constexpr const char* kMailSubject = "Café & more";
inline constexpr const char* kFinderPath = "~/notes.txt";
inline constexpr const char* kQuitProbeName = "Quit Probe";
inline constexpr const char* kOtherStackName = "Other.stack";

// `make_demo_stack --system-other PACKAGE`: the stack the open-stack button opens. One card of
// kCardWidth × kCardHeight on white holding the rectangle kOtherMarkFrame in kOtherMarkColor, whose
// click quits the player; leaving the card composes the mail kLeaveMailURL.
inline constexpr Frame kOtherMarkFrame { 200, 140, 240, 200 };
inline constexpr double kOtherMarkColor[3] = { 0.15, 0.45, 0.75 };
inline constexpr const char* kLeaveMailURL = "mailto:leave@example.org?subject=Leaving";

} // namespace demostack
