// The lines of the pencil as they pass on: a consumer hears each line the pencil draws (its ends
// after adjustment, image coordinates); a provider hands recorded lines back for redrawing.
#pragma once

#include "platform/runtime/Geometry.h"

#include <cstdint>

class BTPencilStrokeConsumer {
public:
    virtual ~BTPencilStrokeConsumer() = default;
    virtual void addPencilStrokeFromPointToPoint(plat::Point from, plat::Point to) = 0;
};

class BTPencilStrokeProvider {
public:
    virtual ~BTPencilStrokeProvider() = default;
    virtual uint64_t numberOfPencilStrokes() const = 0;
    // (The interface's own spelling.)
    virtual void getStartPointEndtPointForPencilStrokeAtIndex(
        plat::Point* start, plat::Point* end, uint64_t index) const = 0;
};

// What the stroke-consumer log says when a consumer raises.
inline constexpr const char* BTPencilConsumerExceptionMessage
    = "Exception was raised while providing pencil stroke data to a consumer. Ignored.";
