// The stream renderer: a delegate and an enabled flag, and the start of the movie toolkit that
// stream rendering needs (GStreamer's initialisation), made once per process.
//
// The start is tried when the first renderer is made and again for every later one while it has
// not succeeded: a toolkit that could not start (no plug-in registry yet, say) gets another
// chance, and one that started is never started again.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"

#include <functional>

class KXStreamRenderer;

// No operations yet: the rendering passes that call it come with the movie layers.
class KXStreamRendererDelegate {
public:
    virtual ~KXStreamRendererDelegate() = default;
};

class KXStreamRenderer : public plat::Object {
    QUOR_OBJECT(KXStreamRenderer, plat::Object)
public:
    // Starts the movie toolkit when it has not been started.
    KXStreamRenderer();

    KXStreamRendererDelegate* delegate() const { return delegate_; }
    // Not retained.
    void setDelegate(KXStreamRendererDelegate* delegate) { delegate_ = delegate; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    // Starts the movie toolkit unless it has been started; a failure leaves it to the next call.
    static void initialize();
    static bool isMovieToolboxEntered();

    // For tests: replaces the start (null: GStreamer's own) and forgets whether it succeeded.
    static void KXStreamRenderer_setMovieToolboxEntry(std::function<bool()> entry);

protected:
    ~KXStreamRenderer() override = default;

private:
    KXStreamRendererDelegate* delegate_ = nullptr;
    bool enabled_ = false;
};
