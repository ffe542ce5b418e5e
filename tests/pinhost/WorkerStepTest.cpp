// The worker steps: their outcome comes back once, on the main run loop, with the device kept
// alive until then.
#include "pinhost/core/KXArduinoThreadInfo.h"
#include "tests/pinhost/BoardTesting.h"

#include <gtest/gtest.h>
#include <thread>

using namespace boardtest;

TEST(WorkerSteps, EachOutcomeComesBackOnceOnTheMainThreadWhileTheDeviceLives)
{
    struct Outcome {
        int runs = 0;
        bool failed = false;
        bool onMainThread = false;
        bool deviceAlive = false;
    };
    const std::thread::id mainThread = std::this_thread::get_id();
    Outcome failedBreak, settled, second;
    plat::WeakRef<KXArduinoCacheDevice> weak;
    {
        auto device = plat::make<KXArduinoCacheDevice>();
        weak = device.get();
        auto launch = [&](Outcome& outcome, std::function<bool()> worker) {
            return KXArduinoLaunchThread(device.get(), std::move(worker), [&outcome, &weak, mainThread](bool failed) {
                ++outcome.runs;
                outcome.failed = failed;
                outcome.onMainThread = std::this_thread::get_id() == mainThread;
                outcome.deviceAlive = bool(weak.get());
            });
        };
        // A break on no line fails (and its flush is skipped); the wait settles at once on the
        // test ports. Two steps launched together come back independently.
        ASSERT_TRUE(launch(failedBreak, [] { return KXArduinoPreventGarbage(-1); }));
        ASSERT_TRUE(launch(settled, [] { return KXArduinoIOKitWait(); }));
        ASSERT_TRUE(launch(second, [] { return KXArduinoIOKitWait(); }));
    }
    ASSERT_TRUE(waitFor([&] { return failedBreak.runs && settled.runs && second.runs; }));
    spin();
    for (const Outcome* outcome : { &failedBreak, &settled, &second }) {
        EXPECT_EQ(outcome->runs, 1);
        EXPECT_TRUE(outcome->onMainThread);
        EXPECT_TRUE(outcome->deviceAlive);
    }
    EXPECT_TRUE(failedBreak.failed);
    EXPECT_FALSE(settled.failed);
    // Once every continuation has run, nothing holds the device.
    EXPECT_FALSE(weak.get());
}
