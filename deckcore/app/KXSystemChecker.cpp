/*
 * Builds checkers from property lists and runs their minimum-requirement checks. The registered
 * keys turn list values into checkers through checkerOrNullWithPropertyList, which nested
 * descriptions reach again, so one bad entry is dropped without losing the others. The shared
 * checker is read on first use and falls back to a plain one that checks nothing. A plain checker
 * passes the check along its chain, while a system checker walks its list; both let go of a
 * checker marked as once after it has run.
 */
#include "deckcore/app/KXSystemChecker.h"

#include "deckcore/util/system/EXBundleID.h"
#include "platform/foundation/Bundle.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

namespace {

plat::Value checkersValue(const KXSystemChecker& checker)
{
    plat::Array list;
    // The entries are given as objects, a form that checkersFrom accepts, so a value read from
    // this key can be set again.
    for (const plat::Ref<KXAbstractChecker>& entry : checker.checkers()) list.push_back(plat::Value(entry));
    return plat::Value(std::move(list));
}

// An end of chain is given as a null value, which the setter of the same key turns back into no
// next checker.
plat::Value nextValue(const KXAbstractChecker& checker)
{
    return checker.nextInstance() ? plat::Value(static_cast<const plat::Object*>(checker.nextInstance()))
                                  : plat::Value();
}

// A list of checkers from what "checkers" held: checker objects (a conformed collection) or
// their dictionaries. Anything else is dropped.
std::vector<plat::Ref<KXAbstractChecker>> checkersFrom(const plat::Value& value)
{
    std::vector<plat::Ref<KXAbstractChecker>> checkers;
    if (!value.isArray()) {
        // A null value is an ordinary way to say no checkers and is not logged. Either way the
        // caller gets an empty list, which replaces the one it had.
        if (!value.isNull()) plat::log("Minimum requirements: \"checkers\" is no list; no checkers taken.");
        return checkers;
    }
    for (const plat::Value& entry : value.asArray())
        if (plat::Ref<KXAbstractChecker> checker = KXAbstractChecker::checkerOrNullWithPropertyList(entry))
            checkers.push_back(checker);
    return checkers;
}

bool boolFrom(const plat::Value& value, const char* key, bool current)
{
    // Numbers are accepted beside booleans. Any other kind, null included, is logged and leaves
    // the flag as it was.
    if (value.isBool() || value.isNumber()) return value.asBool();
    plat::log(plat::format("Minimum requirements: \"%s\" is no boolean; ignored.", { key }));
    return current;
}

plat::Ref<KXAbstractChecker>& systemCheckerShared()
{
    static plat::Ref<KXAbstractChecker> checker;
    return checker;
}

} // namespace

QUOR_DEFINE_CLASS(KXAbstractChecker, "KXAbstractChecker", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.key<KXAbstractChecker>("nextInstance", &nextValue, [](KXAbstractChecker& self, const plat::Value& value) {
        // The temporary reference lives until the end of this statement, long enough for
        // setNextInstance to take a reference of its own.
        self.setNextInstance(value.isNull() ? nullptr : KXAbstractChecker::checkerOrNullWithPropertyList(value).get());
    });
    c.key<KXAbstractChecker>(
        "isOnce", [](const KXAbstractChecker& self) { return plat::Value(self.isOnce()); },
        [](KXAbstractChecker& self, const plat::Value& value) {
            self.setIsOnce(boolFrom(value, "isOnce", self.isOnce()));
        });
    c.key<KXAbstractChecker>(
        "isManually", [](const KXAbstractChecker& self) { return plat::Value(self.isManually()); },
        [](KXAbstractChecker& self, const plat::Value& value) {
            self.setIsManually(boolFrom(value, "isManually", self.isManually()));
        });
})

QUOR_DEFINE_CLASS(KXSystemChecker, "KXSystemChecker", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.key<KXSystemChecker>("checkers", &checkersValue,
        [](KXSystemChecker& self, const plat::Value& value) { self.setCheckers(checkersFrom(value)); });
})

plat::Ref<KXAbstractChecker> KXAbstractChecker::initWithNextChecker(KXAbstractChecker* next)
{
    auto checker = plat::make<KXAbstractChecker>();
    checker->setNextInstance(next);
    return checker;
}

void KXAbstractChecker::checkMinSpec()
{
    // The local reference keeps the next checker alive while it runs, even if its check replaces
    // or clears the link.
    plat::Ref<KXAbstractChecker> next = next_;
    if (!next) return;
    next->checkMinSpec();
    // The link is cleared only if it still points to the checker that ran, so one set during the
    // check survives. In a chain A, B, C with B marked once, A runs B, B runs C, and then A drops
    // B; later checks from A no longer reach C.
    if (next->isOnce() && next_ == next) next_ = nullptr;
}

plat::Ref<KXAbstractChecker> KXAbstractChecker::checkerOrNullWithPropertyList(const plat::Value& plist)
{
    // An object that is already a checker is returned as it is, sharing the instance.
    if (plat::Object* object = plist.asObject()) {
        if (auto* checker = plat::objectCast<KXAbstractChecker>(object)) return plat::Ref<KXAbstractChecker>(checker);
        plat::log(plat::format("Minimum requirements: a %@ is no checker; dropped.", { object->className() }));
        return nullptr;
    }
    if (!plist.isDictionary()) {
        plat::log(plat::format("Minimum requirements: a %s is no checker description; dropped.", { plist.kindName() }));
        return nullptr;
    }
    // The class is checked before anything is made: a description naming another class must
    // not make (and load) an object of it.
    if (const plat::Value* name = plist.asDictionary().find(EXClassNameKey)) {
        // A name that is no string, or that no class has, gives null here and is refused like a
        // class of another kind. A description without a name skips this test and is read with the
        // plain checker as its class.
        const plat::Class* cls = name->isString() ? plat::Class::named(name->asString()) : nullptr;
        if (!cls || !cls->isSubclassOf(KXAbstractChecker::classObject())) {
            plat::log(plat::format("Minimum requirements: \"%@\" names no checker class; dropped.", { *name }));
            return nullptr;
        }
    }
    try {
        plat::Ref<plat::Object> made = objectWithExtraDictionary(KXAbstractChecker::classObject(), plist);
        if (auto* checker = plat::objectCast<KXAbstractChecker>(made.get()))
            return plat::Ref<KXAbstractChecker>(checker);
    } catch (const plat::Exception& e) {
        // An exception while reading one description ends here as a null result, so a surrounding
        // list can go on with its next entry.
        plat::log(plat::format("Minimum requirements: a checker could not be read: %@", { e.reason() }));
    }
    return nullptr;
}

plat::Ref<KXAbstractChecker> KXAbstractChecker::checkerWithPropertyList(const plat::Value& plist)
{
    if (!plist.isNull())
        if (plat::Ref<KXAbstractChecker> checker = checkerOrNullWithPropertyList(plist)) return checker;
    // The result is never null, which lets sharedInstance keep it and return it without a further
    // test.
    return plat::make<KXAbstractChecker>();
}

KXAbstractChecker* KXSystemChecker::sharedInstance()
{
    plat::Ref<KXAbstractChecker>& checker = systemCheckerShared();
    if (!checker) {
        plat::Bundle* main = plat::Bundle::mainBundle();
        plat::Value plist;
        // A missing file is silent, since having no requirements is normal. Only a file that is
        // present but gives no dictionary is logged.
        if (main && !main->pathForResource("MinimumRequirements", "plist").empty()) {
            plist = EXBundleIDOperations::extraDictionaryNamedIn("MinimumRequirements.plist", main);
            if (plist.isNull())
                plat::log(
                    "Minimum requirements: \"MinimumRequirements.plist\" holds no dictionary; nothing is checked.");
        }
        checker = checkerWithPropertyList(plist);
    }
    return checker.get();
}

void KXSystemChecker::resetSharedInstanceForTesting() { systemCheckerShared() = nullptr; }

void KXSystemChecker::checkMinSpec()
{
    // A check can lead to the release of this checker, for example by resetting the shared one, so
    // it holds itself until the loop ends.
    plat::Ref<KXSystemChecker> keep(this);
    // An index is used, with the size read again on each pass, because a check may change the list
    // and iterators would not survive that. With A once, B manual and C plain, A runs and is
    // erased, so the index stays 0; B is then skipped, C runs at index 1, and the list ends as B,
    // C.
    for (size_t i = 0; i < checkers_.size();) {
        // This reference keeps the checker usable after its check even if the list has let it go.
        plat::Ref<KXAbstractChecker> checker = checkers_[i];
        if (checker->isManually()) {
            ++i;
            continue;
        }
        checker->checkMinSpec();
        // The check may have run a modal alert, during which the list can have changed.
        if (checker->isOnce() && i < checkers_.size() && checkers_[i] == checker)
            checkers_.erase(checkers_.begin() + ptrdiff_t(i));
        else
            ++i;
    }
}
