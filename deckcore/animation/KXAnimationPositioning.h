// Places the animated object for a path time: it sets the tracked attributes, then puts the
// object's centre at F + P(t) − P(0), where P is the structure's path point and F the fixation
// (the object's position at path time 0). `updateFixation` takes F from where the object is now,
// so an object follows the path's shape from wherever it stands when the fixation is taken.
//
// Objects are moved through their geometry-behaviour applier with undo registration off, the
// frame origin then rounded to whole points; an object without geometry is neither moved nor
// measured (the zero point). Main thread only.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"

class KXAnimationPositioning;
class KXAnimationStructure;
class KXConcreteCardObject;

class KXAnimationFixation : public plat::Object {
    QUOR_OBJECT(KXAnimationFixation, plat::Object)
public:
    KXAnimationFixation() = default;

    plat::Point objectPositionAtZeroTime() const { return objectPositionAtZeroTime_; }
    void setObjectPositionAtZeroTime(plat::Point point) { objectPositionAtZeroTime_ = point; }
    plat::Ref<plat::Object> copyObject() const override;

protected:
    ~KXAnimationFixation() override = default;

private:
    plat::Point objectPositionAtZeroTime_;
};

// The animation answers it (not retained).
class KXAnimationPositioningDataSource {
public:
    virtual KXConcreteCardObject* objectToAnimateForAnimationPositioning(KXAnimationPositioning* positioning) = 0;
    virtual KXAnimationStructure* structureForAnimationPositioning(KXAnimationPositioning* positioning) = 0;
    virtual double pathTimeForAnimationPositioning(KXAnimationPositioning* positioning) = 0;

protected:
    ~KXAnimationPositioningDataSource() = default;
};

class KXAnimationPositioning : public plat::Object {
    QUOR_OBJECT(KXAnimationPositioning, plat::Object)
public:
    KXAnimationPositioning();

    KXAnimationPositioningDataSource* dataSource() const { return dataSource_; }
    void setDataSource(KXAnimationPositioningDataSource* dataSource) { dataSource_ = dataSource; }
    KXAnimationFixation* fixation() const { return fixation_.get(); }
    // Keeps a copy (the same object is kept as it is).
    void replaceFixationWith(KXAnimationFixation* fixation);

    // Asked of the data source (0 and null without one).
    double pathTime() const;
    KXAnimationStructure* structure() const;
    KXConcreteCardObject* object() const;

    plat::Point objectPositionAtZeroTime() const;
    plat::Point objectPosition() const;
    void setObjectPosition(plat::Point point);
    // Attributes, then position.
    void updateObject();
    void updateObjectAttributes();
    void updateObjectPosition();
    void updateFixation();

    // The object's centre moved to `point`, the frame origin then rounded to whole points;
    // nothing without a geometry-behaviour applier. Undo registration is the caller's business.
    static void setPositionOfObject(plat::Point point, plat::Object* object);
    // The centre from size and transform; the zero point without geometry.
    static plat::Point positionOfObject(plat::Object* object);

protected:
    ~KXAnimationPositioning() override = default;

private:
    KXAnimationPositioningDataSource* dataSource_ = nullptr;
    plat::Ref<KXAnimationFixation> fixation_;
};
