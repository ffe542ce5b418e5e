#include "pinhost/core/KXArduinoThreadInfo.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/RunLoopSource.h"
#include "platform/serial/SerialLine.h"
#include "platform/serial/SerialPorts.h"

#include <atomic>
#include <memory>
#include <thread>

namespace {
// The hand-over record: the device the step belongs to (kept alive until the continuation has
// run), the main run loop and the outcome. The one-shot source holds the record; the worker
// holds both until it has signalled.
struct ThreadInfo {
    plat::Ref<plat::Object> device;
    plat::RunLoop* runLoop = nullptr;
    std::atomic<bool> failed { false };
};
}

bool KXArduinoLaunchThread(
    plat::Object* device, std::function<bool()> worker, std::function<void(bool failed)> continuation)
{
    plat::RunLoop* runLoop = plat::RunLoop::main();
    if (!runLoop) return false;
    auto info = std::make_shared<ThreadInfo>();
    info->device = device;
    info->runLoop = runLoop;
    auto source = plat::make<plat::RunLoopSource>(0, [info, continuation](plat::RunLoopSource* source) {
        // One-shot: the source leaves the run loop, then the outcome goes to the device.
        source->invalidate();
        info->runLoop->removeSource(source, plat::CommonRunLoopModes);
        plat::Ref<plat::Object> keep = std::move(info->device);
        continuation(info->failed.load());
    });
    runLoop->addSource(source.get(), plat::CommonRunLoopModes);
    try {
        std::thread([info, source, worker = std::move(worker)]() {
            info->failed = worker();
            source->signal();
            info->runLoop->wakeUp();
        }).detach();
    } catch (const std::system_error&) {
        runLoop->removeSource(source.get(), plat::CommonRunLoopModes);
        source->invalidate();
        return false;
    }
    return true;
}

bool KXArduinoIOKitWait() { return plat::SerialPorts::waitUntilSettled(10) == plat::SerialPorts::WaitResult::Failed; }

bool KXArduinoPreventGarbage(int descriptor) { return !plat::SerialLine::sendBreakAndFlush(descriptor); }
