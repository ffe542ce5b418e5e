// What the machine must have, checked at launch: checker objects described by the main
// bundle's "MinimumRequirements.plist" in the property-list coding, usually a system checker whose
// "checkers" list display checkers (KXDisplayChecker.h):
//
//   { "EXClassName": "KXSystemChecker",
//     "checkers": [ { "EXClassName": "KXDisplayChecker", "minWidth": 800, "minHeight": 600,
//                     "minBitsPerPixel": 24 } ] }
//
// The file is not trusted: a top object that is no checker gives a checker that checks nothing,
// entries of "checkers" (or a "nextInstance") that are no checkers are dropped, and values of the
// wrong kind are ignored; each is logged.
//
// Main thread only.
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/runtime/Class.h"

#include <string>
#include <vector>

class KXAbstractChecker : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXAbstractChecker, plat::Object)
public:
    KXAbstractChecker() = default;
    static plat::Ref<KXAbstractChecker> initWithNextChecker(KXAbstractChecker* next);

    // Checkers are read from property lists, never stored.
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override { return {}; }

    // Checks the next checker of the chain, and lets it go when it checks only once.
    virtual void checkMinSpec();

    KXAbstractChecker* nextInstance() const { return next_.get(); }
    void setNextInstance(KXAbstractChecker* next) { next_ = next; }
    bool isOnce() const { return once_; }
    void setIsOnce(bool flag) { once_ = flag; }
    // A manual checker runs only when asked directly, never from the system checker.
    bool isManually() const { return manually_; }
    void setIsManually(bool flag) { manually_ = flag; }

    // A checker from a property-list value: the object it describes when that is a checker, else
    // (nothing, not a dictionary, another class, a failed load) a plain abstract checker, logged
    // unless the value is null.
    static plat::Ref<KXAbstractChecker> checkerWithPropertyList(const plat::Value& plist);
    // The checker a value describes, or null (logged) when it describes no checker.
    static plat::Ref<KXAbstractChecker> checkerOrNullWithPropertyList(const plat::Value& plist);

protected:
    ~KXAbstractChecker() override = default;

private:
    plat::Ref<KXAbstractChecker> next_;
    bool once_ = false;
    bool manually_ = false;
};

class KXSystemChecker : public KXAbstractChecker {
    QUOR_OBJECT(KXSystemChecker, KXAbstractChecker)
public:
    KXSystemChecker() = default;

    // The process's checker, read from the main bundle's "MinimumRequirements.plist" on first use (a missing
    // or unusable file gives a checker that checks nothing) and kept.
    static KXAbstractChecker* sharedInstance();
    // Tests: forgets it, so that the next call reads the file again.
    static void resetSharedInstanceForTesting();

    // Runs each checker in order, skipping manual ones; a checker that checks once is taken out
    // of the list after its check. The system checker's own chain is not followed.
    void checkMinSpec() override;

    const std::vector<plat::Ref<KXAbstractChecker>>& checkers() const { return checkers_; }
    void setCheckers(std::vector<plat::Ref<KXAbstractChecker>> checkers) { checkers_ = std::move(checkers); }

protected:
    ~KXSystemChecker() override = default;

private:
    friend struct KXSystemCheckerKeys;
    std::vector<plat::Ref<KXAbstractChecker>> checkers_;
};
