// Live frames of what a view shows. A data source (a user object view, the player view) sends
// every frame it renders to the consumers registered with it, as a pixel buffer with the time it
// was made (seconds since the reference date); consumers may stop capturing from inside a call.
//
//   view->startCapturingForConsumer(recorder);   // a frame at once, then one per drawing
//   ...
//   view->stopCapturingForConsumer(recorder);
#pragma once

#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"

class CVEPixelBuffer;
class KXCapturingDataSource;

// Consumers are objects (held weakly by their sources) that adopt this interface.
class KXCapturingConsumer {
public:
    QUOR_PROTOCOL_DECL()
    virtual void capturingDataSourceDidOutputFrameAtTime(
        KXCapturingDataSource* source, CVEPixelBuffer* frame, double time)
        = 0;

protected:
    virtual ~KXCapturingConsumer() = default;
};

class KXCapturingDataSource {
public:
    QUOR_PROTOCOL_DECL()
    // Registrations are counted: a consumer registered twice stops twice.
    virtual void startCapturingForConsumer(plat::Object* consumer) = 0;
    virtual void stopCapturingForConsumer(plat::Object* consumer) = 0;

protected:
    virtual ~KXCapturingDataSource() = default;
};
