// Outline builders: the filters between the bitmap outline tracer (Lines.h) and the outlines it
// hands out. The tracer finds the corner points of a region's boundary; a builder decides which
// of them reach the outline.
//
//   OBExact          the exact pixel-edge polygon, points on straight horizontal and vertical runs
//                    merged
//   OBDist           drops points within `smoothTolerance` pixels of the chord they lie under
//   OBAngle          drops points whose turn (the sine of the angle, normalised cross product)
//                    stays below `smoothTolerance`
//   OBBestFit_Float  keeps every point and records straight chains (`chainEnds`); the tracer then
//                    replaces each outline by least-squares lines through the chains
//   OBBestFit_Int    fits least-squares lines while the points arrive
//
// The tracer calls the one-point `putCoordinate` at turns and bridges, the two-point one (a point
// and the corner that follows it) when the boundary goes on into the next row, and
// `clearOutline` before every outline. Points are compared exactly (float equality); a point
// is near the start row when it lies less than 2 rows from `startY`.
//
// A builder made without a tolerance has none until `setSmoothTolerance` (0 meanwhile).
#pragma once

#include <cstdint>
#include <vector>

// A point of the pixel grid: x from 0 to the bitmap's width, y the row index growing downwards.
struct CGPoint {
    float x = 0;
    float y = 0;
    friend bool operator==(const CGPoint& a, const CGPoint& b) { return a.x == b.x && a.y == b.y; }
};

using Outline = std::vector<CGPoint>;

enum class SmoothingType : int32_t {
    OBExact = 1,
    OBDist = 2,
    OBAngle = 3,
    OBBestFit_Float = 4,
    OBBestFit_Int = 5,
};

class OutlineBuilder {
public:
    OutlineBuilder() = default;
    OutlineBuilder(const OutlineBuilder&) = delete;
    OutlineBuilder& operator=(const OutlineBuilder&) = delete;
    virtual ~OutlineBuilder() = default;

    // The base ones do nothing.
    virtual void putCoordinate(CGPoint p, Outline& outline);
    virtual void putCoordinate(CGPoint p, CGPoint corner, Outline& outline);
    virtual void clearOutline();
    virtual void setSmoothTolerance(float tolerance);
    virtual void clearAll();

    // The row in which the current outline started (set by the tracer).
    unsigned getStartY() const { return startY; }
    void setStartY(unsigned y) { startY = y; }

    // The builder of a smoothing type, with its tolerance (OBExact takes none); null for a type
    // outside 1 to 5.
    static OutlineBuilder* create(SmoothingType type, float tolerance);
    static OutlineBuilder* create(SmoothingType type);

protected:
    bool isNearStartRow(CGPoint p) const;

    unsigned startY = 0;
};

class OBExact : public OutlineBuilder {
public:
    void putCoordinate(CGPoint p, Outline& outline) override;
    void putCoordinate(CGPoint p, CGPoint corner, Outline& outline) override;

private:
    static void add(CGPoint p, Outline& outline);
};

class OBDist : public OutlineBuilder {
public:
    OBDist() = default;
    explicit OBDist(float tolerance)
        : smoothTolerance(tolerance)
    {
    }
    void putCoordinate(CGPoint p, Outline& outline) override;
    void putCoordinate(CGPoint p, CGPoint corner, Outline& outline) override;
    void clearOutline() override { pending.clear(); }
    void setSmoothTolerance(float tolerance) override { smoothTolerance = tolerance; }
    void clearAll() override { pending.clear(); }

    // The distance of c from the chord a–p; 0 when a and p coincide.
    static float distanceBetweenVectorABAndPointC(CGPoint a, CGPoint p, CGPoint c);

    const std::vector<CGPoint>& pendingPoints() const { return pending; }

private:
    std::vector<CGPoint> pending;
    float smoothTolerance = 0;
};

class OBAngle : public OutlineBuilder {
public:
    OBAngle() = default;
    explicit OBAngle(float tolerance)
        : smoothTolerance(tolerance)
    {
    }
    void putCoordinate(CGPoint p, Outline& outline) override;
    void putCoordinate(CGPoint p, CGPoint corner, Outline& outline) override;
    void clearOutline() override { pending.clear(); }
    void setSmoothTolerance(float tolerance) override { smoothTolerance = tolerance; }
    void clearAll() override { pending.clear(); }

    // |ab|, with a length of two equal points counted as 0.0001 so that a turn through a repeated
    // point stays finite.
    static float distanceBetweenAandB(CGPoint a, CGPoint b);
    // The cross product of ab and bc divided by both lengths: the sine of the turn at b, positive
    // for a turn one way, negative for the other.
    static float vectorMultiply(CGPoint a, CGPoint b, CGPoint c);

    const std::vector<CGPoint>& pendingPoints() const { return pending; }

private:
    std::vector<CGPoint> pending;
    float smoothTolerance = 0;
};

class OBBestFit_Float : public OutlineBuilder {
public:
    OBBestFit_Float() = default;
    explicit OBBestFit_Float(float tolerance)
        : smoothTolerance(tolerance)
    {
    }
    void putCoordinate(CGPoint p, Outline& outline) override;
    void putCoordinate(CGPoint p, CGPoint corner, Outline& outline) override;
    void clearOutline() override;
    void setSmoothTolerance(float tolerance) override { smoothTolerance = tolerance; }
    void clearAll() override { clearOutline(); }

    static float distanceBetweenVectorABAndPointC(CGPoint a, CGPoint p, CGPoint c)
    {
        return OBDist::distanceBetweenVectorABAndPointC(a, p, c);
    }

    // Outline indexes bounding the straight chains: consecutive entries e[i], e[i + 1] bound a
    // chain whose points lie within the tolerance of its chord; neighbouring chains share e[i].
    const std::vector<int32_t>& getChainEnds() const { return chainEnds; }
    const std::vector<CGPoint>& pendingPoints() const { return pending; }

    // Debugging output to standard output: the outline, the pending points and the chain ends.
    void printInfo(const Outline& outline) const;

private:
    void add(CGPoint p, Outline& outline);

    std::vector<CGPoint> pending;
    float smoothTolerance = 0;
    std::vector<int32_t> chainEnds;
};

class OBBestFit_Int : public OutlineBuilder {
public:
    OBBestFit_Int() = default;
    explicit OBBestFit_Int(float tolerance)
        : smoothTolerance(tolerance)
    {
    }
    void putCoordinate(CGPoint p, Outline& outline) override;
    void putCoordinate(CGPoint p, CGPoint corner, Outline& outline) override;
    void clearOutline() override { pending.clear(); }
    void setSmoothTolerance(float tolerance) override { smoothTolerance = tolerance; }
    void clearAll() override { pending.clear(); }

    // The distance of p from the line y = m·x + k.
    static double distanceBetweenLineAndPoint(double k, double m, CGPoint p);

    const std::vector<CGPoint>& pendingPoints() const { return pending; }

    // Debugging output to standard output: the outline and the pending points.
    void printInfo(const Outline& outline) const;

private:
    void add(CGPoint p, Outline& outline);

    std::vector<CGPoint> pending;
    float smoothTolerance = 0;
};
