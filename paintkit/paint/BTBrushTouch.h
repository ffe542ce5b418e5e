// One touch of a brush stroke (one stamp of its pad) and the two sides that pass touches on: a
// consumer receives each touch as the brush records it, a provider hands recorded touches out by
// index for drawing. BTBrushTouchStorage is both; the brush tool records into consumers and draws
// from providers.
//
// A touch: the pad's centre, its size deviation (the pad is (1 + dw)·W by (1 + dh)·H for a brush
// of size W × H), rotation and opacity deviations added to the brush's angle and opacity, the
// alternate-colour flag, and four groups of colour deviations (colour HSVA, colour native,
// shadow colour HSVA, shadow colour native; each empty when absent).
#pragma once

#include "platform/runtime/Geometry.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <vector>

struct BTBrushTouch {
    plat::Point position {};
    plat::Size sizeDeviation {};
    double rotationAngleDeviation = 0;
    double opacityDeviation = 0;
    // As stored: 1 for the alternate colour; an archive may hold any value (its lowest bit counts).
    uint64_t flag = 0;
    std::vector<double> colorHSVADeviation;
    std::vector<double> colorNativeDeviation;
    std::vector<double> shadowColorHSVADeviation;
    std::vector<double> shadowColorNativeDeviation;

    bool isAlternate() const { return (flag & 1) != 0; }
};

// Receives touches as they are recorded. The four arrays hold doubles (their byte length / 8
// values; a trailing part of a value is dropped); null for an absent group.
class BTBrushTouchConsumer {
public:
    virtual ~BTBrushTouchConsumer() = default;
    virtual void
    addTouchAtPointWithSizeDeviationRotationAngleDeviationOpacityDeviationAlternateColorColorHSVADeviationColorNativeDeviationShadowColorHSVADeviationShadowColorNativeDeviation(
        plat::Point point, plat::Size sizeDeviation, double rotationAngleDeviation, double opacityDeviation,
        bool alternateColor, const plat::Data* colorHSVADeviation, const plat::Data* colorNativeDeviation,
        const plat::Data* shadowColorHSVADeviation, const plat::Data* shadowColorNativeDeviation)
        = 0;
};

// Hands recorded touches out by index (below numberOfTouches).
class BTBrushTouchProvider {
public:
    virtual ~BTBrushTouchProvider() = default;
    virtual uint64_t numberOfTouches() const = 0;
    // The parts whose out-pointers are given; the groups come back empty for count 0.
    virtual void
    positionSizeDeviationRotationAngleDeviationOpacityDeviationAlternateColorColorHSVADeviationColorNativeDeviationShadowColorHSVADeviationShadowColorNativeDeviationForTouchAtIndex(
        plat::Point* position, plat::Size* sizeDeviation, double* rotationAngleDeviation, double* opacityDeviation,
        bool* alternateColor, std::vector<double>* colorHSVADeviation, std::vector<double>* colorNativeDeviation,
        std::vector<double>* shadowColorHSVADeviation, std::vector<double>* shadowColorNativeDeviation,
        uint64_t index) const = 0;
    // The whole touch at once.
    BTBrushTouch touchAtIndex(uint64_t index) const
    {
        BTBrushTouch touch;
        bool alternate = false;
        positionSizeDeviationRotationAngleDeviationOpacityDeviationAlternateColorColorHSVADeviationColorNativeDeviationShadowColorHSVADeviationShadowColorNativeDeviationForTouchAtIndex(
            &touch.position, &touch.sizeDeviation, &touch.rotationAngleDeviation, &touch.opacityDeviation, &alternate,
            &touch.colorHSVADeviation, &touch.colorNativeDeviation, &touch.shadowColorHSVADeviation,
            &touch.shadowColorNativeDeviation, index);
        touch.flag = alternate ? 1 : 0;
        return touch;
    }
};

// The doubles of a consumer's array (byte length / 8 of them); none for null.
std::vector<double> BTBrushTouchDoublesOfData(const plat::Data* data);
// A touch from the consumer operation's values.
BTBrushTouch BTBrushTouchWithValues(plat::Point point, plat::Size sizeDeviation, double rotationAngleDeviation,
    double opacityDeviation, bool alternateColor, const plat::Data* colorHSVADeviation,
    const plat::Data* colorNativeDeviation, const plat::Data* shadowColorHSVADeviation,
    const plat::Data* shadowColorNativeDeviation);
