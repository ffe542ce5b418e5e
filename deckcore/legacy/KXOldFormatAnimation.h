// One animation of an older stack: a sprite record read once into the settings of a path
// animation, the path with its key-frame times, and the card object that shows the moving
// picture (a cel movie for several cels, an image object for one, a movie object for a movie).
//
// The record (big-endian; at least 600 bytes, starting with "Sprt"): the settings at fixed
// offsets, the path from 600 (point count at 706, points of 28 bytes from 710: x, y, time to the
// next point in ms at +6), the cel area at 600 + the offset at 456 (docs/legacy-import.md,
// "Animations"). Every count, offset and length is checked against the record: what lies past it
// is not read, and the animation then lacks that part (no path, no object). Nothing is reported.
#pragma once

#include "platform/runtime/Object.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <vector>

class KXConcreteCardObject;
class KXImageObject;
class KXOldFormatDocument;

namespace plat {
class BezierPath;
class Color;
class KXOldFormatGraphicsImport;
class PlatformImage;
} // namespace plat

class KXOldFormatAnimation {
public:
    KXOldFormatAnimation();
    ~KXOldFormatAnimation();
    KXOldFormatAnimation(const KXOldFormatAnimation&) = delete;
    KXOldFormatAnimation& operator=(const KXOldFormatAnimation&) = delete;

    // Keeps the record; the next property read reads it (again).
    void setSpriteData(plat::Data data);
    const plat::Data& spriteData() const { return spriteData_; }
    // The import document (paths of movie files); not owned.
    void setOldFormatDocument(KXOldFormatDocument* document) { oldFormatDocument_ = document; }
    KXOldFormatDocument* oldFormatDocument() const { return oldFormatDocument_; }
    // The decoder of the cels; without one no cel object is made. Not owned.
    void setGraphicsImport(plat::KXOldFormatGraphicsImport* pictures) { graphicsImport_ = pictures; }

    int16_t triggerKind();
    int16_t timerKind();
    int16_t motionKind();
    int16_t layerKind();
    bool isShowFirstFrame();
    bool isShowLastFrame();
    bool isMatchToMovement();
    bool isAllowClones();
    bool isHasTransColor();
    // The transparent colour; an opaque black made once when the record gave none.
    plat::Color* transColor();
    int32_t filmMotionWhen();
    float framesPerSec();
    float playSeconds();
    float playPathRepeats();
    float playFrameRepeats();
    bool isNonStop();
    int32_t layerType();
    float moveTimesPerSecond();
    float moveMultiple();
    float moveSeconds();
    bool isFloatOver();
    bool isDontErase();
    bool isEndFlip();
    bool isBegFlipHor();
    bool isBegFlipVert();
    bool isEndFlipHor();
    bool isEndFlipVert();
    int16_t hideMode();
    // These five answer what was read without reading the record.
    bool isStartEnd() const { return isStartEnd_; }
    bool goingDraw() const { return goingDraw_; }
    bool returnDraw() const { return returnDraw_; }
    bool goingOver() const { return goingOver_; }
    bool returnOver() const { return returnOver_; }

    KXConcreteCardObject* movieObject();
    void setMovieObject(KXConcreteCardObject* object);
    KXImageObject* imageObject();
    void setImageObject(KXImageObject* object);
    plat::BezierPath* bezierPath();
    // Seconds from the start at each point.
    const std::vector<double>& keyFrames();
    // Milliseconds: the points' times as stored, or the time per cel of each difference frame.
    const std::vector<int64_t>& timeFrameArray();

private:
    void animationStructuresInit();
    void initializeBezierPath(int64_t pathArea, uint32_t* pointCount, plat::Point* firstPoint);
    void createMovieObjectWithImageSequence(int64_t celArea, uint32_t filmMotionTime, plat::Point firstPoint);
    void createMovieObjectWithQTMovieData(int64_t pathAt, plat::Rect objectRect);
    void setTransColor(plat::Ref<plat::Color> color);

    int16_t triggerKind_ = 0, timerKind_ = 0, motionKind_ = 0, layerKind_ = 0;
    bool isShowFirstFrame_ = false, isShowLastFrame_ = false, isMatchToMovement_ = false, isAllowClones_ = false,
         isHasTransColor_ = false;
    plat::Ref<plat::Color> transColor_;
    int32_t filmMotionWhen_ = 0;
    float framesPerSec_ = 0, playSeconds_ = 0, playPathRepeats_ = 0, playFrameRepeats_ = 0;
    bool isNonStop_ = false;
    int32_t layerType_ = 0;
    float moveTimesPerSecond_ = 0, moveMultiple_ = 0, moveSeconds_ = 0;
    bool isFloatOver_ = false, isDontErase_ = false, isEndFlip_ = false, isBegFlipHor_ = false, isBegFlipVert_ = false,
         isEndFlipHor_ = false, isEndFlipVert_ = false, isStartEnd_ = false, goingDraw_ = false, returnDraw_ = false,
         goingOver_ = false, returnOver_ = false;
    int16_t hideMode_ = 0;
    KXOldFormatDocument* oldFormatDocument_ = nullptr;
    plat::KXOldFormatGraphicsImport* graphicsImport_ = nullptr;
    plat::Data spriteData_;
    bool hasSpriteData_ = false;
    plat::Ref<KXConcreteCardObject> movieObject_;
    plat::Ref<KXImageObject> imageObject_;
    plat::Ref<plat::BezierPath> bezierPath_;
    std::vector<double> keyFrames_;
    std::vector<int64_t> timeFrameArray_;
    bool isAnimationInited_ = false;
};
