// A display link: a thread of its own that calls back once per refresh of a screen (60 Hz when
// the monitor does not say), as the original's display links do.
//
//   auto link = plat::DisplayLink::createWithScreenNumber(1);
//   link->setOutputCallback([](const plat::DisplayLinkTime& now) { drawFrame(now); });
//   link->start();
//   ...
//   link->stop();   // no callback runs after this returns
#pragma once

#include "platform/runtime/Class.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace plat {

struct DisplayLinkTime {
    double now = 0; // seconds on the steady clock
    double outputTime = 0; // when the frame being prepared reaches the screen
    uint64_t frame = 0;
};

class DisplayLink : public Object {
    QUOR_OBJECT(DisplayLink, Object)
public:
    using Callback = std::function<void(const DisplayLinkTime&)>;

    // A stopped link for that screen (its refresh rate; 60 Hz for an unknown screen or none).
    static Ref<DisplayLink> createWithScreenNumber(uint32_t screenNumber);

    // Replacing or clearing the callback waits for a call in flight, unless made from the
    // callback itself.
    void setOutputCallback(Callback callback);
    // Follows another screen's refresh rate from the next frame.
    void setCurrentScreenNumber(uint32_t screenNumber);
    uint32_t currentScreenNumber() const;
    double refreshPeriod() const;

    // Starts the thread; false when it runs already.
    bool start();
    // Stops it. On return no callback is running or will run, unless stop is called from the
    // callback itself (the running call then finishes after stop returns).
    void stop();
    bool isRunning() const;

    DisplayLink() = default;

protected:
    ~DisplayLink() override;

private:
    // Shared with the link's thread, which may outlive the link when the link's last reference
    // goes inside a callback (the thread then ends without touching the link).
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        Callback callback;
        uint32_t screenNumber = 0;
        double period = 1.0 / 60;
        bool running = false;
        bool inCallback = false;
        std::thread::id callbackThread;
        std::thread thread;
    };
    static void run(std::shared_ptr<State> state);
    static void waitForCallback(State& state, std::unique_lock<std::mutex>& lock);

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace plat
