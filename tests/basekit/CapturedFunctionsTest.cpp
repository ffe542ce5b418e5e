/*
 * Replaces methods on a class, keeps what they displaced in numbered slots, and checks
 * version-gated method tables, make-once values, exit callbacks and captured finalizers. In the
 * group tests a message to a StandIn reaches replacement<Offset>, which logs and calls on through
 * the slot record, so the order of log entries shows who called whom. Those replacements are plain
 * functions without state, so the record and class they need sit in globals that SetUp points at
 * fresh objects. The finalizer table is shared by the process, so its test removes the entries it
 * added.
 */
#include "basekit/foundation/CFECapturedFunctions.h"
#include "basekit/foundation/NSECapturedFunctions.h"
#include "basekit/foundation/NSELazyValue.h"
#include "basekit/foundation/NSEModuleFinalizers.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <deque>
#include <gtest/gtest.h>
#include <thread>

using namespace plat;

namespace {

// A stand-in for a platform class whose operations a replacement group takes over. Each test
// makes its own class record, so groups installed by one test do not meet another's.
class StandIn : public Object {
public:
    explicit StandIn(const Class* cls)
        : cls_(cls)
    {
    }
    // Answers the class given to the constructor, not one fixed for the C++ type, so two StandIn
    // objects can have different method tables.
    const Class& isa() const override { return *cls_; }
    std::vector<std::string> log;

private:
    // Held as a bare pointer: the class record must outlive the object.
    const Class* cls_;
};

// The name is captured by value because the returned closure outlives this call. The receiver is
// cast without a check, so the implementation may only be put on classes whose instances are
// StandIn objects.
Class::Imp recordingImp(std::string what)
{
    return [what](Object& self, std::span<const Value>) {
        static_cast<StandIn&>(self).log.push_back(what);
        return Value(what);
    };
}

Class* makeStandInClass(const std::string& name)
{
    auto* cls = new Class(name, &Object::classObject());
    // These are the selectors kEntries replaces, so each replacement has an original to capture.
    // The "original " prefix tells the two apart in the log.
    for (const char* sel : { "setActionName:", "setGroupsByEvent:", "setRunLoopModes:" })
        cls->addMethod(
            Sel(sel), MethodSignature { "v24@0:8@16", 1, true }, recordingImp(std::string("original ") + sel));
    Class::registerClass(cls);
    return cls;
}

// Class names are never reused: the registry keeps one class per name.
int gClassNumber = 0;

// The record, class and slot the replacements of the current test reach.
NSECapturedSlots* gSlots = nullptr;
const Class* gClass = nullptr;
std::atomic<int> gClassLookups { 0 };

const Class& standInClass()
{
    // Counts how often an installer asks for the class, which is how the thread test tells one
    // installation from several.
    ++gClassLookups;
    // Slow enough that threads arriving together find the group being installed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return *gClass;
}

// Offset must equal the entry's index in kEntries. The group starts at slot 3, so entry 2,
// "setRunLoopModes:", has its original in slot 5 and needs replacement<2>; a wrong offset would
// call another method's original.
template <unsigned Offset> Value replacement(Object& self, std::span<const Value> args)
{
    static_cast<StandIn&>(self).log.push_back("replacement");
    return gSlots->callCaptured(3 + Offset, self, args);
}

const NSEReplacementEntry kEntries[] = {
    { "setActionName:", "v24@0:8@16", replacement<0> },
    { "setGroupsByEvent:", "v20@0:8c16", replacement<1> },
    { "setRunLoopModes:", "v24@0:8@16", replacement<2> },
};
const NSEReplacementGroup kGroup { standInClass, 3, kEntries };

struct GroupFixture : ::testing::Test {
    void SetUp() override
    {
        // Records live for the process, as the shared one does (with what they captured).
        static auto* records = new std::deque<NSECapturedSlots>; // never destroyed either
        // A deque keeps its elements in place as it grows at the end, so pointers to earlier
        // records stay valid.
        slots = &records->emplace_back();
        gSlots = slots;
        // The running number keeps the name unique even when the same test is run repeatedly in
        // one process. gClass has to be set before the object below is made from it.
        gClass = makeStandInClass(std::string("BasekitTestStandIn.")
            + ::testing::UnitTest::GetInstance()->current_test_info()->name() + std::to_string(gClassNumber++));
        gClassLookups = 0;
        object = adopt(new StandIn(gClass));
    }
    Value send(const char* sel) { return object->perform(Sel(sel), Value("x")); }

    NSECapturedSlots* slots = nullptr;
    Ref<StandIn> object;
};

} // namespace

TEST_F(GroupFixture, ThreadsArrivingTogetherInstallTheGroupOnce)
{
    std::vector<std::thread> threads;
    std::atomic<int> installed { 0 };
    // Each of the six calls must answer true, also those that found the group already installed or
    // being installed, hence the expected sum of 6.
    for (int i = 0; i < 6; ++i) threads.emplace_back([&] { installed += slots->installGroup(kGroup) ? 1 : 0; });
    for (auto& t : threads) t.join();
    EXPECT_EQ(installed, 6);
    EXPECT_EQ(gClassLookups, 1);
    EXPECT_TRUE(slots->isInstalled(kGroup));
    // Installed once: the replacement calls the platform's implementation, not itself.
    send("setActionName:");
    // Slots 3 and 5, the first and last of the group, are both exercised.
    send("setRunLoopModes:");
    EXPECT_EQ(object->log,
        (std::vector<std::string> {
            "replacement", "original setActionName:", "replacement", "original setRunLoopModes:" }));
}

TEST_F(GroupFixture, CopyListsInstalledGroupsAndRecaptureRetargetsMatchingSlots)
{
    EXPECT_EQ(slots->copyCapturedFunctions()->count(), 0u);
    ASSERT_TRUE(slots->installGroup(kGroup));
    auto pairs = slots->copyCapturedFunctions();
    ASSERT_EQ(pairs->count(), 3u);
    NSEImplementation captured = slots->implementation(3);
    // The map goes from the captured implementation to the function that replaced it.
    EXPECT_EQ(pairs->get(captured), reinterpret_cast<const void*>(&replacement<0>));

    // Another component steps in between: it calls the platform's implementation itself.
    static const Class::Imp interposer = [](Object& self, std::span<const Value> args) {
        static_cast<StandIn&>(self).log.push_back("interposer");
        // Calls on through slot 8, not slot 3: slot 3 will hold this interposer, and going through
        // it would recurse without end.
        return (*gSlots->implementation(8))(self, args); // kept aside below
    };
    slots->slot(8).store(reinterpret_cast<uintptr_t>(captured)); // the same implementation in two slots
    // A local whose address is in no slot, since slots are matched by the pointer they hold.
    const Class::Imp unknown;
    slots->recaptureFunction(&unknown, &interposer); // held by no slot: nothing changes
    EXPECT_EQ(slots->implementation(3), captured);
    slots->recaptureFunction(captured, &interposer);
    EXPECT_EQ(slots->implementation(3), &interposer);
    EXPECT_EQ(slots->rawValue(8), reinterpret_cast<uintptr_t>(&interposer));
    // The recapture changed slot 8 as well. It must get the original back before the message is
    // sent, or the interposer would call itself.
    slots->slot(8).store(reinterpret_cast<uintptr_t>(captured));
    send("setActionName:");
    EXPECT_EQ(object->log, (std::vector<std::string> { "replacement", "interposer", "original setActionName:" }));

    // Null implementations would fill or empty slots: refused.
    slots->recaptureFunction(nullptr, &interposer);
    // Slot 6 lies just past the group's slots 3 to 5 and is empty. Had null been accepted as the
    // old implementation, it would have matched here and been filled.
    EXPECT_EQ(slots->rawValue(6), 0u);
    slots->recaptureFunction(&interposer, nullptr);
    EXPECT_EQ(slots->implementation(3), &interposer);
}

TEST_F(GroupFixture, RestorePutsBackAndLeavesAForeignReplacementInPlace)
{
    ASSERT_TRUE(slots->installGroup(kGroup));
    // Another component replaces one operation after us.
    auto* cls = const_cast<Class*>(gClass);
    // A plain function pointer, so that its address can be compared with the one printed in the
    // log.
    NSEMethodFunction foreign = [](Object& self, std::span<const Value>) {
        static_cast<StandIn&>(self).log.push_back("foreign");
        return Value();
    };
    cls->replaceMethod(Sel("setGroupsByEvent:"), {}, Class::Imp(foreign));

    ::testing::internal::CaptureStderr();
    slots->restoreGroup(kGroup);
    std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(logged,
        format("Failed to uninstall implementation for instance selector setGroupsByEvent: for class "
               "%@: it was substituted by 0x%x.\n",
            { gClass->name(), uint64_t(reinterpret_cast<uintptr_t>(foreign)) }));
    // The two sends show that restoring goes entry by entry: the first method is back to its
    // original although the second could not be put back.
    send("setActionName:");
    send("setGroupsByEvent:");
    EXPECT_EQ(object->log, (std::vector<std::string> { "original setActionName:", "foreign" }));
}

TEST_F(GroupFixture, VersionGateLeavesTheSlotEmpty)
{
    NSEReplacementGroup gated = kGroup;
    gated.replacedBelow = NSEFoundationMostOperationsVersion;
    // The gate refuses version 900 and accepts 700 below, so the limit lies between them. A
    // refusal leaves both the slot and the class's method as they were.
    EXPECT_FALSE(slots->installGroup(gated, 900));
    EXPECT_EQ(slots->rawValue(3), 0u);
    send("setActionName:");
    EXPECT_EQ(object->log, std::vector<std::string> { "original setActionName:" });
    EXPECT_TRUE(slots->installGroup(gated, 700)); // the slot was put back: a later call installs
}

TEST_F(GroupFixture, ReplacingAMissingOperationCapturesForwarding)
{
    // The class has no such method, so what gets captured is the forwarding that raises for an
    // unknown selector.
    const NSEReplacementEntry entries[] = { { "undefinedOperation", "v16@0:8", replacement<0> } };
    ASSERT_TRUE(slots->installGroup({ standInClass, 3, entries }));
    try {
        send("undefinedOperation");
        ADD_FAILURE() << "the captured forwarding did not raise";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.name().c_str(), InvalidArgumentException);
    }
    // The entry was logged before the exception, so the raise came from the captured
    // implementation and not from the lookup of the selector.
    EXPECT_EQ(object->log, std::vector<std::string> { "replacement" });
}

TEST(NSEAddMethodsFromTable, AddsTheRunOfTheVersionAndNeverOverridesThePlatform)
{
    auto makeClass = [](const char* name) {
        auto* cls = new Class(name, &Object::classObject());
        cls->addMethod(Sel("skipDescendants"), MethodSignature { "v16@0:8", 0, true },
            [](Object&, std::span<const Value>) { return Value("platform"); });
        Class::registerClass(cls);
        return cls;
    };
    NSEMethodFunction ours = [](Object&, std::span<const Value>) { return Value("basekit"); };
    // The last entry carries its own version limit and the first two use the default. The class
    // already has "skipDescendants", so that entry is not counted in any case.
    const NSEMethodTableEntry table[] = {
        { "pathComponents", "@16@0:8", ours },
        { "skipDescendants", "v16@0:8", ours },
        { "URLByAppendingPathComponent:isDirectory:", "@28@0:8@16c24", ours, NSEFoundationAllOperationsVersion },
    };
    struct Case {
        double version;
        size_t added;
        bool hasPathComponents;
        bool hasIsDirectory;
    };
    // At 700 the first and last entries are added, which makes 2. At 751 and 832 the last one
    // alone still applies, and from 833 on nothing is added.
    const Case cases[] = { { 700, 2, true, true }, { 751, 1, false, true }, { 832, 1, false, true },
        { 833, 0, false, false }, { NSEFoundationVersionNumber, 0, false, false } };
    int n = 0;
    for (const Case& c : cases) {
        Class* cls = makeClass(format("BasekitTestLoading%d.%d", { n++, gClassNumber++ }).c_str());
        EXPECT_EQ(NSEAddMethodsFromTable(*cls, table, c.version), c.added) << c.version;
        EXPECT_EQ(cls->respondsTo(Sel("pathComponents")), c.hasPathComponents) << c.version;
        EXPECT_EQ(cls->respondsTo(Sel("URLByAppendingPathComponent:isDirectory:")), c.hasIsDirectory) << c.version;
        auto object = adopt(new StandIn(cls));
        EXPECT_EQ(object->perform(Sel("skipDescendants")).asString(), "platform") << c.version;
    }
}

TEST(NSELazyCell, MakesOnceWhileOthersWaitAndRetriesAfterFailure)
{
    NSELazyCell cell;
    std::atomic<int> makes { 0 };
    std::vector<std::thread> threads;
    std::vector<uintptr_t> seen(6);
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, i] {
            // Each thread writes its own element, so the vector needs no lock; the joins below
            // make the results visible here.
            seen[i] = cell.get([&] {
                ++makes;
                // Keeps the first make running long enough for the other threads to arrive and
                // wait for it.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return uintptr_t(42);
            });
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(makes, 1);
    EXPECT_EQ(seen, std::vector<uintptr_t>(6, 42));

    NSELazyPointer<int> pointer;
    EXPECT_EQ(pointer.get([]() -> int* { return nullptr; }), nullptr); // failed: back to empty
    // An exception also leaves the pointer empty, as the successful get below shows.
    EXPECT_THROW(pointer.get([]() -> int* { throw std::runtime_error("no"); }), std::runtime_error);
    static int value = 7;
    EXPECT_EQ(pointer.get([] { return &value; }), &value);
    EXPECT_EQ(pointer.get([]() -> int* { return nullptr; }), &value); // made: make not asked
    // Taking hands out the value and empties the pointer; peeking reads it without making a new
    // one.
    EXPECT_EQ(pointer.take(), &value);
    EXPECT_EQ(pointer.peek(), nullptr);
}

TEST(NSEModuleFinalizers, RunWhenTheLibraryUnloads)
{
    // A fresh process: a forked one would exit beside the threads earlier tests started (the
    // capture tests' device monitor), whose work in flight the leak checker would count.
    std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern expects the callbacks in the order they were added, the reverse of what atexit
    // handlers would give.
    EXPECT_EXIT(
        {
            NSEAddModuleFinalizer([] { std::fputs("first finaliser\n", stderr); });
            NSEAddModuleFinalizer([] { std::fputs("second finaliser\n", stderr); });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "first finaliser\nsecond finaliser");
    // The style is a flag for the whole process, so later death tests need it put back.
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(CFECapturedFunctions, ListsAndRetargetsCapturedFinalizers)
{
    if (!CFECapturedFinalizerTable::shared()) {
        // Without a table the copy is still an empty map, not null.
        EXPECT_EQ(CFECopyCapturedFunctions()->count(), 0u);
    }
    CFEFinalizer f1 = [](const void*) {};
    CFEFinalizer f2 = [](const void*) {};
    CFEFinalizer f3 = [](const void*) {};
    CFEFinalizer substitute = [](const void*) {};
    CFECapturedFinalizerTable* table = CFECapturedFinalizerTable::sharedCreatingIfNeeded();
    ASSERT_TRUE(table);
    const CFETypeID types[] = { 9001, 9002, 9003, 9004 };
    {
        // The entries are written under the table's own lock, which is let go before the copy and
        // recapture calls below.
        std::lock_guard<std::mutex> guard(table->lock());
        table->setSubstitute(substitute);
        table->setCaptured(types[0], f1);
        // Two types share f1, so the copy has one key for both while a recapture has to change
        // both.
        table->setCaptured(types[1], f1);
        table->setCaptured(types[2], f2);
        // A marker for a type whose capture has not finished; it is no real finalizer and must
        // stay out of the list.
        table->setCaptured(types[3], CFECapturedFinalizerTable::captureInProgress());
    }
    auto pairs = CFECopyCapturedFunctions();
    ASSERT_TRUE(pairs);
    EXPECT_EQ(pairs->get(reinterpret_cast<const void*>(f1)), reinterpret_cast<const void*>(substitute));
    EXPECT_TRUE(pairs->containsKey(reinterpret_cast<const void*>(f2)));
    EXPECT_FALSE(pairs->containsKey(reinterpret_cast<const void*>(CFECapturedFinalizerTable::captureInProgress())));

    CFERecaptureFunction(f1, f3);
    {
        std::lock_guard<std::mutex> guard(table->lock());
        EXPECT_EQ(table->captured(types[0]), f3);
        EXPECT_EQ(table->captured(types[1]), f3);
        EXPECT_EQ(table->captured(types[2]), f2);
        // The description is read under the same lock as the entries.
        EXPECT_NE(table->entries().description().find("9001 = "), std::string::npos);
        for (CFETypeID t : types) table->removeCaptured(t);
    }
}
