/*
 * Holds three function pointers through which the canvas reaches the action engine without
 * depending on it. The setters fill them, and the functions used by the canvas look them up on
 * each call and do nothing or answer null while they are unset.
 */
#include "deckcore/canvas/KXCanvasActionsEngine.h"

QUOR_DEFINE_PROTOCOL(KXActionExecutionRequestor, "KXActionExecutionRequestor")
QUOR_DEFINE_PROTOCOL(KXCanvasActionExecutionContext, "KXCanvasActionExecutionContext")
QUOR_DEFINE_PROTOCOL(KXCanvasActionExecutionManager, "KXCanvasActionExecutionManager")

namespace {

// Filled once while the library loads, read on the main thread afterwards.
KXActionExecutionManagerObjectFunction& managerObjectFunction()
{
    // A static inside a function is ready whenever a setter first runs, whatever the order in
    // which the library's own statics are initialised.
    static KXActionExecutionManagerObjectFunction function = nullptr;
    return function;
}

KXActionExecutionContextObjectFunction& contextObjectFunction()
{
    static KXActionExecutionContextObjectFunction function = nullptr;
    return function;
}

KXCanvasSoundStarterFunction& soundStarter()
{
    static KXCanvasSoundStarterFunction starter = nullptr;
    return starter;
}

} // namespace

void KXSetActionExecutionManagerObjectFunction(KXActionExecutionManagerObjectFunction function)
{
    // A later call replaces the function, and null takes it away again.
    managerObjectFunction() = function;
}

void KXSetActionExecutionContextObjectFunction(KXActionExecutionContextObjectFunction function)
{
    contextObjectFunction() = function;
}

plat::Object* KXActionExecutionManagerObject(KXActionExecutionManager* manager)
{
    KXActionExecutionManagerObjectFunction function = managerObjectFunction();
    // The manager's type is only declared here, so its conversion to an object has to be left to
    // the installed function.
    return manager && function ? function(manager) : nullptr;
}

plat::Object* KXActionExecutionContextObject(KXActionExecutionContext* context)
{
    KXActionExecutionContextObjectFunction function = contextObjectFunction();
    return context && function ? function(context) : nullptr;
}

void KXSetCanvasSoundStarter(KXCanvasSoundStarterFunction starter) { soundStarter() = starter; }

void KXStartCanvasSoundForObject(KXMovie* sound, plat::Object* object)
{
    // Without a starter the request is dropped, not queued for later.
    if (KXCanvasSoundStarterFunction starter = soundStarter()) starter(sound, object);
}
