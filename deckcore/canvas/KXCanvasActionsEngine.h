// The action engine as the canvas sees it. The engine (a document's action execution manager,
// its run context and the media player of actions) lies above the canvas: the interaction layer
// asks the manager to run an object's actions for an event and to stop the automatic timers,
// hands the run context the presses and keys it sees, and the drop-off tracker starts its reward
// sound, all through what is declared here.
//
// The layer is handed the manager and the run context by their own types (its layer context and
// the document answer them so), which the canvas only knows by name: the engine installs, when
// the library loads, how those are seen as the objects they are, and how a sound is started.
// Main thread only.
#pragma once

#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"

class KXActionEvent;
class KXActionExecutionContext;
class KXActionExecutionManager;
class KXMovie;
namespace plat {
class Event;
class Value;
}

// A requestor that wants to hear when the actions it asked for have finished.
class KXActionExecutionRequestor {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXActionExecutionRequestor() = default;
    virtual void actionsForObjectDidFinishForEventInActionExecutionManager(
        plat::Object* object, KXActionEvent* event, KXActionExecutionManager* manager)
        = 0;
};

// What the interaction layer and the views hosting it ask of a run context (KXActionExecutionContext
// adopts it): presses, clicks and keys, recording, the slideshow an action started.
class KXCanvasActionExecutionContext {
public:
    QUOR_PROTOCOL_DECL()

    static KXCanvasActionExecutionContext* of(plat::Object* object)
    {
        return dynamic_cast<KXCanvasActionExecutionContext*>(object);
    }

    virtual bool handleKeyUpEvent(plat::Event* event) = 0;
    virtual bool handleMouseDownEvent(plat::Event* event) = 0;
    virtual bool runActionsForKeyEvent(plat::Event* event) = 0;
    virtual void cancelOperation(plat::Object* sender) = 0;
    virtual bool canCancelOperation() const = 0;
    virtual void handleClickInInteractiveLayer() = 0;
    virtual bool isRecording() const = 0;
    virtual void setShouldIgnoreRecording(bool flag) = 0;
    virtual bool isSlideshow() const = 0;
    virtual void stopSlideshow() = 0;
    virtual bool slideshowExecutedByAction() const = 0;
    virtual plat::Value currentSlideshowAttributes() const = 0;

protected:
    virtual ~KXCanvasActionExecutionContext() = default;
};

// What the interaction layer asks of a document's action manager (KXActionExecutionManager
// adopts it).
class KXCanvasActionExecutionManager {
public:
    QUOR_PROTOCOL_DECL()

    static KXCanvasActionExecutionManager* of(plat::Object* object)
    {
        return dynamic_cast<KXCanvasActionExecutionManager*>(object);
    }

    // The object's actions for the event of that type, in the run context (a
    // KXCanvasActionExecutionContext object, or null); `requestor` as the manager takes it.
    virtual void runActionsForObjectWithEventTypeInContextForRequestor(
        plat::Object* object, const char* eventType, plat::Object* context, plat::Object* requestor)
        = 0;
    virtual void stopAllAutomaticActionTimers() = 0;

protected:
    virtual ~KXCanvasActionExecutionManager() = default;
};

// The manager and the run context as the objects they are; null for null (and before the engine
// installed its answer).
using KXActionExecutionManagerObjectFunction = plat::Object* (*)(KXActionExecutionManager* manager);
using KXActionExecutionContextObjectFunction = plat::Object* (*)(KXActionExecutionContext* context);
void KXSetActionExecutionManagerObjectFunction(KXActionExecutionManagerObjectFunction function);
void KXSetActionExecutionContextObjectFunction(KXActionExecutionContextObjectFunction function);
plat::Object* KXActionExecutionManagerObject(KXActionExecutionManager* manager);
plat::Object* KXActionExecutionContextObject(KXActionExecutionContext* context);

// Starts a sound on behalf of an object through the actions' media player, which plays every
// sound of a card; nothing plays before the engine installed its player.
using KXCanvasSoundStarterFunction = void (*)(KXMovie* sound, plat::Object* object);
void KXSetCanvasSoundStarter(KXCanvasSoundStarterFunction starter);
void KXStartCanvasSoundForObject(KXMovie* sound, plat::Object* object);
