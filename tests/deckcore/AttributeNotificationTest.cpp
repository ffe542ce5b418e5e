/*
 * Checks how an attribute notification centre chooses observers, orders the calls and forgets
 * registrations. Tests register recorders through observe() and then call post(), which empties
 * the shared log, posts one change for the fixture's subject and hands back the names logged
 * during that delivery. A recorder logs its name before running its action, so an action that
 * raises, or that adds or removes observers, still leaves a trace of the call. TearDown removes
 * the recorders and expects an empty centre, so a test that registers another kind of observer has
 * to take it off itself.
 */
#include "basekit/foundation/NSEMutableProtocolSet.h"
#include "deckcore/node/KXAttribute.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"

#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

using plat::Ref;
using plat::Sel;

namespace {

// Attributes: Size and Origin directly, Width through the Geometry family; Group is an interface
// covering Size and Origin (and a plain interface that is no attribute).
const plat::Protocol& geometryAttribute()
{
    // A function static keeps one descriptor at one address for the whole run, so the pointers
    // handed to the centre stay valid. The adopted KXAttribute protocol is what makes the
    // descriptor an attribute.
    static plat::Protocol p("TestGeometryAttribute", { &KXAttribute::protocol() });
    return p;
}
const plat::Protocol& sizeAttribute()
{
    static plat::Protocol p("TestSizeAttribute", { &KXAttribute::protocol() });
    return p;
}
const plat::Protocol& originAttribute()
{
    static plat::Protocol p("TestOriginAttribute", { &KXAttribute::protocol() });
    return p;
}
const plat::Protocol& widthAttribute()
{
    // Adopts KXAttribute only by way of the geometry family, so an observer of the family can hear
    // a Width change only if the centre follows adopted protocols.
    static plat::Protocol p("TestWidthAttribute", { &geometryAttribute() });
    return p;
}
const plat::Protocol& plainInterface()
{
    static plat::Protocol p("TestPlainInterface");
    return p;
}
const plat::Protocol& groupInterface()
{
    // Origin is reachable only through this nested interface, so collecting the attributes of the
    // group has to descend more than one level.
    static plat::Protocol inner("TestInnerGroup", { &QuorInterface::protocol(), &originAttribute() });
    static plat::Protocol p(
        "TestGeometryGroup", { &QuorInterface::protocol(), &sizeAttribute(), &inner, &plainInterface() });
    return p;
}

// Records, in the shared log, its name for "changed:" and name+"/other" for "other:"; runs
// `action` inside "changed:".
class Recorder : public plat::Object {
    QUOR_OBJECT(Recorder, plat::Object)
public:
    std::string name;
    // Not owned. recorder() points it at the fixture's log, and it must be set before the first
    // call, because both methods write through it unchecked.
    std::vector<std::string>* log = nullptr;
    std::function<void(KXAttributeNotification*)> action;

    void changed(KXAttributeNotification* n)
    {
        // The name goes in before the action runs, so an observer that throws or removes itself is
        // still seen as called.
        log->push_back(name);
        if (action) action(n);
    }
    void other(KXAttributeNotification*) { log->push_back(name + "/other"); }
};

// Has no behaviour of its own; the tests need only its identity, as the object that changes are
// posted about.
class Subject : public plat::Object {
    QUOR_OBJECT(Subject, plat::Object)
};

} // namespace

// The centre calls observers by selector, so these strings must match kChanged and kOther below,
// colon included.
QUOR_DEFINE_CLASS(Recorder, "TestAttributeRecorder", [](plat::Class& c) {
    c.method("changed:", &Recorder::changed);
    c.method("other:", &Recorder::other);
})
QUOR_DEFINE_CLASS(Subject, "TestAttributeSubject")

namespace {

const Sel kChanged("changed:");
const Sel kOther("other:");

class AttributeNotifications : public ::testing::Test {
protected:
    // Declared first and therefore destroyed last: autoreleased objects from a test outlive the
    // centre, the subject and the recorders.
    plat::AutoreleasePool pool;
    Ref<KXAttributeNotificationCenter> center = plat::make<KXAttributeNotificationCenter>();
    Ref<Subject> subject = plat::make<Subject>();
    std::vector<std::string> log;
    // Holds a reference to each recorder, so the plain pointers that recorder() returns stay valid
    // until the fixture goes.
    std::vector<Ref<Recorder>> recorders;

    Recorder* recorder(const std::string& name)
    {
        auto r = plat::make<Recorder>();
        r->name = name;
        r->log = &log;
        recorders.push_back(r);
        return r.get();
    }
    // A null attribute stands for any attribute and a null object for any object. Tests that leave
    // out the priority register at 0, where the order between observers is not something they rely
    // on.
    void observe(Recorder* r, uint32_t changes, const plat::Protocol* attribute, const plat::Object* object,
        float priority = 0, Sel sel = kChanged)
    {
        center->addObserverSelectorOfChangesOfAttributeOfObjectWithPriority(
            r, sel, changes, attribute, object, priority);
    }
    std::vector<std::string> post(uint32_t change, const plat::Protocol* attribute)
    {
        // Without this the result would also hold the names from earlier posts, and the exact
        // comparisons in the tests would fail.
        log.clear();
        center->notifyChangeOfAttributeOfObjectWithUserInfo(change, attribute, subject.get());
        return log;
    }
    void TearDown() override
    {
        // Also runs for recorders that a test has already removed, so removing an observer with no
        // registrations has to be harmless.
        for (auto& r : recorders) center->removeObserver(r.get());
        EXPECT_FALSE(center->hasObservers());
    }
};

using Log = std::vector<std::string>;

TEST_F(AttributeNotifications, PrioritiesOrderCallsAndMergeOneObserverPerPriority)
{
    // One observer and selector, registered for the object and for any object.
    struct Case {
        // The priorities of the two registrations. Equal keys merge into one call. A key of 2500
        // for 0.25 means four decimals count: 0.25004 gives 2500.4 and falls on the same key,
        // while 0.2502 gives 2502 and makes a second call.
        float forObject, forAnyObject;
        size_t calls;
    } cases[] = {
        { 1.0f, 1.0f, 1 },
        { 1.0f, 0.25f, 2 },
        { 0.25f, 0.25004f, 1 }, // one priority key (2500)
        { 0.25f, 0.2502f, 2 },
    };
    for (const Case& c : cases) {
        Recorder* r = recorder("r");
        observe(r, KXAttributeDidChange, &sizeAttribute(), subject.get(), c.forObject);
        observe(r, KXAttributeDidChange, &sizeAttribute(), nullptr, c.forAnyObject);
        EXPECT_EQ(post(KXAttributeDidChange, &sizeAttribute()).size(), c.calls) << c.forObject << " " << c.forAnyObject;
        // Each case makes a new recorder with the same name, so one left registered would be
        // counted in the next case.
        center->removeObserver(r);
    }

    observe(recorder("low"), KXAttributeDidChange, &sizeAttribute(), subject.get(), 0.25f);
    observe(recorder("negative"), KXAttributeDidChange, &sizeAttribute(), nullptr, -1.0f);
    // Registered for any attribute, yet it has to come first: priorities are compared across
    // specific and general registrations together, not within each group.
    observe(recorder("high"), KXAttributeDidChange, nullptr, subject.get(), 1.0f);
    observe(recorder("zero"), KXAttributeDidChange, &sizeAttribute(), subject.get(), 0.0f);
    // Registered as low, negative, high, zero, so this order can come only from the priorities 1,
    // 0.25, 0 and -1, highest first.
    EXPECT_EQ(post(KXAttributeDidChange, &sizeAttribute()), (Log { "high", "low", "zero", "negative" }));
}

TEST_F(AttributeNotifications, ChangeKindsAreBits)
{
    // The registered value is a mask, while a post must carry exactly one bit. It is heard when
    // that bit is among bits 0 to 9 and is set in the mask; 3 carries two bits, 0 carries none and
    // 1024 is bit 10, so those reach nobody.
    struct Case {
        uint32_t registered, posted;
        bool heard;
    } cases[] = {
        { KXAttributeWillChange, KXAttributeWillChange, true },
        { KXAttributeWillChange, KXAttributeDidChange, false },
        { KXAllAttributeChanges, 3, false }, // two kinds at once reach nobody
        { KXActualDidAttributeChanges, KXAttributeDidChangeTemporarily, true },
        { KXActualDidAttributeChanges, KXAttributeWillChangeTemporarily, false },
        { KXAllAttributeChanges, KXAttributeDidEndChangeContinuously, true },
        { 512, 512, true }, // the unnamed bits 8 and 9 are kinds too
        { 1024, 1024, false }, // beyond the examined bits
        { KXAllAttributeChanges, 0, false },
    };
    for (const Case& c : cases) {
        Recorder* r = recorder("r");
        observe(r, c.registered, &sizeAttribute(), subject.get());
        EXPECT_EQ(post(c.posted, &sizeAttribute()).size(), c.heard ? 1u : 0u) << c.registered << " " << c.posted;
        center->removeObserver(r);
    }
}

TEST_F(AttributeNotifications, ObserversHearAdoptedAttributesAndInterfaces)
{
    observe(recorder("family"), KXAttributeDidChange, &geometryAttribute(), subject.get());
    observe(recorder("size"), KXAttributeDidChange, &sizeAttribute(), subject.get());
    observe(recorder("any"), KXAttributeDidChange, nullptr, subject.get());
    // Registers for each attribute found in the interface, here Size and Origin. The null object
    // makes it hear them for any object.
    center->addObserverSelectorOfChangesOfAttributesOfQuorInterfaceOfObjectWithPriority(
        recorder("group"), kChanged, KXAttributeDidChange, &groupInterface(), nullptr, 0);
    // A descriptor of the same name is the same attribute.
    static plat::Protocol sameName("TestSizeAttribute", { &KXAttribute::protocol() });
    // Sorts with its own descriptor at another address, so it is heard only because attributes are
    // matched by name and not by pointer.
    observe(recorder("sameName"), KXAttributeDidChange, &sameName, subject.get());

    // These observers share priority 0, so the test sorts the names and leaves the order among
    // equals open.
    auto sorted = [](Log l) {
        std::sort(l.begin(), l.end());
        return l;
    };
    // Width reaches the family observer through adoption. The observer of Size stays silent, since
    // Width does not adopt Size.
    EXPECT_EQ(sorted(post(KXAttributeDidChange, &widthAttribute())), (Log { "any", "family" }));
    EXPECT_EQ(sorted(post(KXAttributeDidChange, &sizeAttribute())), (Log { "any", "group", "sameName", "size" }));
    EXPECT_EQ(sorted(post(KXAttributeDidChange, &originAttribute())), (Log { "any", "group" }));

    auto collected = plat::make<NSEMutableProtocolSet>();
    KXCollectQuorInterfaceAttributes(&groupInterface(), collected.get());
    // The set holds attributes only: neither the plain interface nor the nested group itself may
    // appear in it, and Origin must have been found inside the nested group.
    EXPECT_TRUE(collected->isEqualToProtocolSet(
        plat::make<NSEProtocolSet>(NSEProtocolList { &sizeAttribute(), &originAttribute() }).get()));
    // An interface without attributes registers nothing.
    center->addObserverSelectorOfChangesOfAttributesOfQuorInterfaceOfObjectWithPriority(
        recorder("plain"), kChanged, KXAttributeDidChange, &plainInterface(), nullptr, 0);
    // The centre does not require the posted protocol to be an attribute, so the observer of any
    // attribute still hears it. "plain" is missing because its registration found nothing to
    // register.
    EXPECT_EQ(sorted(post(KXAttributeDidChange, &plainInterface())), (Log { "any" }));
}

TEST_F(AttributeNotifications, RemovalCoversObjectsAttributesAndSelectors)
{
    Recorder* r = recorder("r");
    auto other = plat::make<Subject>();

    // A null object removes the registrations for every object and for any object.
    observe(r, KXAttributeDidChange, &sizeAttribute(), subject.get());
    observe(r, KXAttributeDidChange, &sizeAttribute(), other.get());
    observe(r, KXAttributeDidChange, &sizeAttribute(), nullptr);
    // One call has to clear three registrations: those for the two subjects and the one for any
    // object.
    center->removeObserverSelectorOfChangesOfAttributeOfObject(
        r, kChanged, KXAttributeDidChange, &sizeAttribute(), nullptr);
    EXPECT_FALSE(center->hasObservers());

    // Removing the attribute-specific registration leaves the any-attribute one; a null
    // attribute removes both.
    observe(r, KXAttributeDidChange, &sizeAttribute(), subject.get());
    observe(r, KXAttributeDidChange, nullptr, subject.get());
    // The description lists both (the any-attribute registrations are held apart).
    const std::string described = center->description();
    EXPECT_NE(described.find("(null) = { 0 = { "), std::string::npos) << described;
    EXPECT_NE(described.find("TestSizeAttribute = { 0 = { "), std::string::npos) << described;
    center->removeObserverSelectorOfChangesOfAttributeOfObject(
        r, kChanged, KXAttributeDidChange, &sizeAttribute(), subject.get());
    // With the Size registration gone, this call comes from the registration for any attribute.
    EXPECT_EQ(post(KXAttributeDidChange, &sizeAttribute()), (Log { "r" }));
    center->removeObserverSelectorOfChangesOfAttributeOfObject(
        r, kChanged, KXAttributeDidChange, nullptr, subject.get());
    EXPECT_FALSE(center->hasObservers());

    // Removal by kind leaves the other kinds; by selector leaves the other selectors.
    observe(r, KXAttributeWillChange | KXAttributeDidChange, &sizeAttribute(), subject.get());
    observe(r, KXAttributeDidChange, &sizeAttribute(), subject.get(), 0, kOther);
    // Takes a single bit out of the mask registered above, so "changed:" goes on hearing
    // KXAttributeDidChange until the removal by selector below.
    center->removeObserverSelectorOfChangesOfAttributeOfObject(
        r, kChanged, KXAttributeWillChange, &sizeAttribute(), subject.get());
    EXPECT_EQ(post(KXAttributeWillChange, &sizeAttribute()), Log {});
    // Names no attribute, object or kind, so it drops what is left for this selector wherever it
    // was registered.
    center->removeObserverSelector(r, kChanged);
    EXPECT_EQ(post(KXAttributeDidChange, &sizeAttribute()), (Log { "r/other" }));
    // Removing a selector the observer has not registered there leaves its other one.
    center->removeObserverSelectorOfChangesOfAttributeOfObject(r, kChanged, KXAttributeDidChange, nullptr, nullptr);
    EXPECT_EQ(post(KXAttributeDidChange, &sizeAttribute()), (Log { "r/other" }));
    center->removeObserver(r);
    EXPECT_FALSE(center->hasObservers());
    // Posting to a centre without observers is allowed and calls nobody.
    EXPECT_EQ(post(KXAttributeDidChange, &sizeAttribute()), Log {});
}

TEST_F(AttributeNotifications, DeliveryWorksOnASnapshot)
{
    Recorder* first = recorder("first");
    Recorder* removed = recorder("removed");
    Recorder* self = recorder("self");
    Recorder* added = recorder("added");
    observe(first, KXAttributeDidChange, &sizeAttribute(), subject.get(), 2.0f);
    observe(removed, KXAttributeDidChange, &sizeAttribute(), subject.get(), 0.0f);
    // Registered at two priorities; removes itself at the first call.
    observe(self, KXAttributeDidChange, &sizeAttribute(), subject.get(), 1.0f);
    // Covers any attribute and any object at another priority, so it would bring a second call of
    // "self" at -1 if the removal at priority 1 did not count at once.
    observe(self, KXAttributeDidChange, nullptr, nullptr, -1.0f);
    first->action = [&](KXAttributeNotification*) {
        center->removeObserver(removed);
        observe(added, KXAttributeDidChange, &sizeAttribute(), subject.get(), 0.0f);
    };
    self->action = [&](KXAttributeNotification*) { center->removeObserver(self); };

    // "first" runs at priority 2 and changes the centre before the others are reached. A removal
    // takes effect within the running delivery, so "removed" and the second call of "self" are
    // skipped, while "added" was not in the snapshot and has to wait for the next post.
    EXPECT_EQ(post(KXAttributeDidChange, &sizeAttribute()), (Log { "first", "self" }));
    // Otherwise the second post would register "added" again from inside the delivery.
    first->action = nullptr;
    EXPECT_EQ(post(KXAttributeDidChange, &sizeAttribute()), (Log { "first", "added" }));
}

// Kinds changed by an earlier observer during a delivery: taking away another kind leaves the
// registration called; taking away the posted kind, even to give it back at once, skips it for
// the rest of that delivery (the kind given back is a new registration). The next delivery hears
// the registrations as they stand.
TEST_F(AttributeNotifications, KindsChangedDuringADeliveryApplyFromTheRegistrationsThen)
{
    const uint32_t posted = KXAttributeDidChange, other = KXAttributeWillChange;
    struct Case {
        const char* name;
        std::function<void(Recorder*)> change; // what the earlier observer does to `target`
        // The log expected from the delivery in which the change happens, then from the one after
        // it.
        Log heard, heardNext;
    } cases[] = {
        { "other kind removed",
            [&](Recorder* target) {
                center->removeObserverSelectorOfChangesOfAttributeOfObject(
                    target, kChanged, other, &sizeAttribute(), subject.get());
            },
            { "acting", "target" }, { "acting", "target" } },
        { "posted kind removed",
            [&](Recorder* target) {
                center->removeObserverSelectorOfChangesOfAttributeOfObject(
                    target, kChanged, posted, &sizeAttribute(), subject.get());
            },
            { "acting" }, { "acting" } },
        { "posted kind removed and added again",
            [&](Recorder* target) {
                center->removeObserverSelectorOfChangesOfAttributeOfObject(
                    target, kChanged, posted, &sizeAttribute(), subject.get());
                // Same observer, selector, attribute, object and priority as before, yet the
                // running delivery must not take it for the registration it replaced.
                observe(target, posted, &sizeAttribute(), subject.get());
            },
            { "acting" }, { "acting", "target" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder* acting = recorder("acting");
        Recorder* target = recorder("target");
        // Priority 1 against 0 makes sure that the change happens before the target's turn comes.
        observe(acting, posted, &sizeAttribute(), subject.get(), 1.0f);
        observe(target, posted | other, &sizeAttribute(), subject.get(), 0.0f);
        acting->action = [&](KXAttributeNotification*) { c.change(target); };
        EXPECT_EQ(post(posted, &sizeAttribute()), c.heard);
        // The second post must show the registrations as the first one left them, so the change
        // may not be made again.
        acting->action = nullptr;
        EXPECT_EQ(post(posted, &sizeAttribute()), c.heardNext);
        center->removeObserver(acting);
        center->removeObserver(target);
    }
}

TEST_F(AttributeNotifications, AnObserverThatRaisesIsLoggedAndDeliveryGoesOn)
{
    // Covers both the platform's own exception type and a standard C++ one, since the centre has
    // to catch either.
    struct Case {
        std::function<void()> raise;
        std::string text;
    } cases[] = {
        { [] { plat::Exception::raise(plat::GenericException, "observer failed"); }, "observer failed" },
        { [] { throw std::runtime_error("standard failure"); }, "standard failure" },
    };
    for (const Case& c : cases) {
        Recorder* raiser = recorder("raiser");
        Recorder* next = recorder("next");
        raiser->action = [&](KXAttributeNotification*) { c.raise(); };
        // The raiser goes first, so finding "next" in the log proves that the delivery continued
        // after the exception.
        observe(raiser, KXAttributeDidChange, &sizeAttribute(), subject.get(), 1.0f);
        observe(next, KXAttributeDidChange, &sizeAttribute(), subject.get(), 0.0f);

        ::testing::internal::CaptureStderr();
        Log heard = post(KXAttributeDidChange, &sizeAttribute());
        // The whole of stderr is compared, so each exception must be reported exactly once and
        // nothing else may be printed while posting.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Exception was raised while posting an attribute notification. Ignored.\n(" + c.text + ")\n");
        EXPECT_EQ(heard, (Log { "raiser", "next" }));
        center->removeObserver(raiser);
        center->removeObserver(next);
    }
}

TEST_F(AttributeNotifications, UserInfoIsMadeOnlyWhenAskedAndOnce)
{
    // Counts the times user info is made, first by the provider and later by the invocation, so
    // the expected totals carry on from 1 to 2.
    int runs = 0;
    auto makeInfo = [&] {
        ++runs;
        return plat::Value::dict({ { "old", 3 } });
    };
    // Has no action and so never asks for the user info, which lets the test see that delivery
    // alone does not create it.
    observe(recorder("quiet"), KXAttributeDidChange, &sizeAttribute(), subject.get());

    KXAttributeNotification* n = KXAttributeNotification::notificationWithChangeAttributeObjectUserInfoProvider(
        KXAttributeDidChange, &sizeAttribute(), subject.get(), makeInfo);
    center->postAttributeChangeNotification(n);
    EXPECT_EQ(runs, 0);
    // Looks without creating: it answers null as long as nobody has called userInfo().
    EXPECT_TRUE(n->userInfoIfCreated().isNull());

    // Derived notifications share the one user info, whichever asks first.
    KXAttributeNotification* derived
        = n->notificationWithChange(KXAttributeWillChange)->notificationWithObject(nullptr);
    // The first request comes from a notification derived in two steps, and the original must see
    // the result without running the provider again.
    EXPECT_EQ(derived->userInfo()["old"].asInt(), 3);
    EXPECT_EQ(n->userInfoIfCreated()["old"].asInt(), 3);
    EXPECT_EQ(n->userInfo()["old"].asInt(), 3);
    EXPECT_EQ(runs, 1);

    // The by-name invocation form, through the centre: an observer that asks runs it once.
    Recorder* asking = recorder("asking");
    // Asks twice in one delivery, while the count may rise by only one.
    asking->action = [](KXAttributeNotification* note) {
        note->userInfo();
        note->userInfo();
    };
    observe(asking, KXAttributeDidChange, &sizeAttribute(), subject.get());
    // Serves as the target of the invocation below, and its callback does nothing but count. It
    // ignores its argument, which is why a null value can be passed there.
    auto infoSource = plat::make<KXAttributeCallbackObserver>(nullptr, [&](KXAttributeNotification*) { ++runs; });
    center->notifyChangeOfAttributeOfObjectWithUserInfoInvocation(KXAttributeDidChange, &sizeAttribute(), subject.get(),
        plat::Invocation(infoSource.get(), KXAttributeCallbackObserver::selector(), { plat::Value() }));
    EXPECT_EQ(runs, 2);

    // The description names the kind (only a single named kind has a name) and the attributes.
    auto masked = [](const std::string& s) { return std::regex_replace(s, std::regex("0x[0-9a-f]+"), "0x?"); };
    // Addresses differ from run to run, so they are masked before the text is compared. The object
    // reads as null here because the derived notification was given none, while its user info is
    // the shared dictionary.
    EXPECT_EQ(masked(derived->description()),
        "<KXAttributeNotification: 0x?> {change = KXAttributeWillChange; attributes = {TestSizeAttribute}; "
        "object = <(null): 0x?>, userInfo = {\n    old = 3;\n}}");
    // The value 3 combines two kinds, so the description has no name for it and prints null.
    EXPECT_EQ(masked(KXAttributeNotification::notificationWithChangeAttributeObjectUserInfo(
                  3, &sizeAttribute(), subject.get())
                         ->description()),
        "<KXAttributeNotification: 0x?> {change = (null); attributes = {TestSizeAttribute}; "
        "object = <TestAttributeSubject: 0x?>, userInfo = (null)}");
}

TEST_F(AttributeNotifications, CentresChainAndCallbacksEndWithTheirObserver)
{
    // A private centre serves its own observers of any object by observing the subject for
    // them, as nodes do for their children.
    auto inner = plat::make<KXAttributeNotificationCenter>();
    observe(nullptr, 0, nullptr, nullptr); // a null observer registers nothing
    EXPECT_FALSE(center->hasObservers());
    // The inner centre is itself the observer: the outer one passes on every kind of change of the
    // subject, and the inner one then filters by its own registrations.
    center->addObserverSelectorOfChangesOfAttributeOfObjectWithPriority(
        inner.get(), Sel("postAttributeChangeNotification:"), KXAllAttributeChanges, nullptr, subject.get(), 0);

    std::vector<uint32_t> heard;
    Ref<KXAttributeCallbackObserver> callback = KXAttributeCallbackObserver::observe(
        inner.get(), [&](KXAttributeNotification* n) { heard.push_back(n->attributeChange()); }, KXAttributeDidChange,
        &sizeAttribute(), nullptr, 0);
    post(KXAttributeDidChange, &sizeAttribute());
    // Forwarded like the change before it, but dropped by the inner centre, whose only observer
    // asked for KXAttributeDidChange.
    post(KXAttributeWillChange, &sizeAttribute());
    EXPECT_EQ(heard, (std::vector<uint32_t> { KXAttributeDidChange }));

    EXPECT_TRUE(inner->hasObservers());
    // Letting go of the last reference ends the registration, so the caller must keep the returned
    // object for as long as it wants to be called.
    callback.reset();
    EXPECT_FALSE(inner->hasObservers());
    // The inner centre is not in the recorders list, so TearDown would find it still registered
    // without this line.
    center->removeObserver(inner.get());
}

} // namespace
