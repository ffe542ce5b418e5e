#include "pinhost/service/PinhostMain.h"

#include "deckcore/util/board/wire/KXPinhostWire.h"
#include "pinhost/service/Pinhost.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ipc/ObjectChannel.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Format.h"

#include <csignal>

int PinhostMain(int, char**)
{
    // A client that goes away mid-message must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    plat::AutoreleasePool pool;
    plat::Error error;
    plat::ObjectChannel* channel = plat::ObjectChannel::sessionChannel(&error);
    if (!channel) {
        // Without a session bus no client can reach us.
        plat::log("Pinhost: " + error.description());
        return 0;
    }
    plat::RunLoop* runLoop = plat::RunLoop::main();
    bool stopped = false;
    plat::Ref<Pinhost> root = plat::make<Pinhost>(channel, [&stopped, runLoop] {
        stopped = true;
        runLoop->stop();
    });
    if (!root->publish(&error)) {
        plat::log("Pinhost: " + error.description());
        return 0;
    }
    // The session's end ends the service: no client can reach us any more.
    channel->setClosedHandler([&stopped, runLoop] {
        stopped = true;
        runLoop->stop();
    });
    // Another instance holds the name: end at once and say nothing.
    if (!channel->ownNameAlone(PinhostConnectionName)) return 0;
    plat::DistributedNotificationCenter::defaultCenter().postNotificationName(PinhostDidStartNotification);

    // The bus's messages reach us through the main context, which the run loop turns only while
    // it has work of its own: a timer that never fires keeps it turning until it is stopped.
    plat::Ref<plat::Timer> keepAlive = plat::Timer::make(plat::RunLoop::distantFuture(), 1e9, [](plat::Timer*) {});
    runLoop->addTimer(keepAlive.get(), plat::DefaultRunLoopMode);
    while (!stopped) {
        runLoop->run();
        pool.drain();
    }
    keepAlive->invalidate();
    channel->releaseName(PinhostConnectionName);
    channel->flush();
    root = nullptr;
    return 0;
}
