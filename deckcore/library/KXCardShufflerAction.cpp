/*
 * Moves the cards of a range of the stack to random places and reports its finish at once.
 * startInContext calls shuffleCards, which takes the clamped range from rangeForRandom, seeds the
 * generator if this process has not done so, and then sends the stack one move after another.
 * Stored keys and exchange XML both set the fields through the undoable setters, and indices read
 * from either pass through indexOf first.
 */
#include "deckcore/library/KXCardShufflerAction.h"

#include "deckcore/library/KXCardActionSupport.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

QUOR_DEFINE_PROTOCOL(KXCardShufflerActionStartingCardIndexAttribute, "KXCardShufflerActionStartingCardIndexAttribute",
    &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXCardShufflerActionEndingCardIndexAttribute, "KXCardShufflerActionEndingCardIndexAttribute",
    &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXCardShufflerActionShouldClearChangesAttribute, "KXCardShufflerActionShouldClearChangesAttribute",
    &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXCardShufflerActionAttributes, "KXCardShufflerActionAttributes",
    &KXCardShufflerActionStartingCardIndexAttribute::protocol(),
    &KXCardShufflerActionEndingCardIndexAttribute::protocol(),
    &KXCardShufflerActionShouldClearChangesAttribute::protocol())

namespace {

// An index as stored: a whole number from 0 to 2³² − 1; anything else is left out.
std::optional<uint32_t> indexOf(const plat::Value& value, const char* key)
{
    // The helper lets through -2147483648 to 4294967295, so negative numbers are sorted out here:
    // -1 is logged as out of range and gives none. When the helper itself returns none it has
    // already done any logging.
    std::optional<int64_t> number = KXCardActionIntegerOfStoredValue(value, key);
    if (number && *number >= 0 && *number <= int64_t(UINT32_MAX)) return uint32_t(*number);
    if (number) plat::logFormat("A stored \"%s\" out of range (%lld) is left out.", { key, *number });
    return std::nullopt;
}

} // namespace

struct KXCardShufflerActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXCardShufflerAction;
        c.adopt(KXCardShufflerActionAttributes::protocol());
        c.key<A>(
            "shouldClearChanges", [](const A& a) { return plat::Value(a.shouldClearChanges_); },
            [](A& a, const plat::Value& value) {
                if (auto flag = KXCardActionFlagOfStoredValue(value, "shouldClearChanges"))
                    a.setShouldClearChanges(*flag);
            });
        // The index is widened to 64 bits before it is stored, so values above 2147483647 stay
        // positive.
        c.key<A>(
            "startingCardIndex", [](const A& a) { return plat::Value(int64_t(a.startingCardIndex_)); },
            [](A& a, const plat::Value& value) {
                if (auto index = indexOf(value, "startingCardIndex")) a.setStartingCardIndex(*index);
            });
        c.key<A>(
            "endingCardIndex", [](const A& a) { return plat::Value(int64_t(a.endingCardIndex_)); },
            [](A& a, const plat::Value& value) {
                if (auto index = indexOf(value, "endingCardIndex")) a.setEndingCardIndex(*index);
            });
    }
};

QUOR_DEFINE_CLASS(KXCardShufflerAction, "KXCardShufflerAction", &KXCardShufflerActionStoring::configure)

void KXCardShufflerAction::setStartingCardIndex(uint32_t index)
{
    if (index == startingCardIndex_) return;
    // The undo closure holds a strong reference, so the action lives as long as the undo step
    // does. It calls this same setter with the old value, so undoing is announced like any other
    // change. The last lambda captures by reference and must therefore run before
    // KXChangeActionSetting returns.
    plat::Ref<KXCardShufflerAction> keep(this);
    KXChangeActionSetting(
        this, nullptr, [keep, old = startingCardIndex_] { keep->setStartingCardIndex(old); },
        { &KXCardShufflerActionStartingCardIndexAttribute::protocol() }, [&] { startingCardIndex_ = index; });
}

void KXCardShufflerAction::setEndingCardIndex(uint32_t index)
{
    if (index == endingCardIndex_) return;
    plat::Ref<KXCardShufflerAction> keep(this);
    KXChangeActionSetting(
        this, nullptr, [keep, old = endingCardIndex_] { keep->setEndingCardIndex(old); },
        { &KXCardShufflerActionEndingCardIndexAttribute::protocol() }, [&] { endingCardIndex_ = index; });
}

void KXCardShufflerAction::setShouldClearChanges(bool flag)
{
    if (flag == shouldClearChanges_) return;
    plat::Ref<KXCardShufflerAction> keep(this);
    KXChangeActionSetting(
        this, nullptr, [keep, old = shouldClearChanges_] { keep->setShouldClearChanges(old); },
        { &KXCardShufflerActionShouldClearChangesAttribute::protocol() }, [&] { shouldClearChanges_ = flag; });
}

std::pair<uint32_t, uint32_t> KXCardShufflerAction::rangeForRandom()
{
    KXStack* stack = this->stack();
    const size_t count = stack ? stack->quorCount() : 0;
    if (count == 0) return { 0, 0 };
    // Clamping uses the number of cards at the time of the call; the stored indices stay as they
    // are. With 10 cards, a start of 7 and an end of 3 give {3, 5}, cards 3 to 7; a start of 8 and
    // an end of 50 give {8, 2}, cards 8 and 9.
    const uint32_t last = uint32_t(std::min<size_t>(count - 1, UINT32_MAX));
    const uint32_t s = std::min(startingCardIndex_, last);
    const uint32_t e = std::min(endingCardIndex_, last);
    return { std::min(s, e), (s > e ? s - e : e - s) + 1 };
}

void KXCardShufflerAction::seedRandomGeneratorOnce()
{
    // Once per process: a child made by fork seeds its own generator.
    static pid_t seededIn = 0;
    const pid_t process = getpid();
    if (seededIn == process) return;
    seededIn = process;
    struct timespec now { };
    clock_gettime(CLOCK_REALTIME, &now);
    // Seconds, nanoseconds and process id are mixed, so two processes started within the same
    // second still tend to get different seeds. The shift puts the low 16 bits of the process id
    // into the upper half of the seed.
    srandom(unsigned(now.tv_sec) ^ unsigned(now.tv_nsec) ^ (unsigned(process) << 16));
}

void KXCardShufflerAction::shuffleCards()
{
    const auto [lo, n] = rangeForRandom();
    // Fewer than two cards have no other order, so neither the seed nor the stack is touched. From
    // here on the stack cannot be null, because a count of 2 or more came from it.
    if (n < 2) return;
    KXStack* stack = this->stack();
    seedRandomGeneratorOnce();
    auto move = [&](size_t from, size_t to) {
        if (shouldClearChanges_)
            stack->moveTemporarilyQuorChildFromIndexToIndex(from, to);
        else
            stack->moveQuorChildFromIndexToIndex(from, to);
    };
    // Two cards need one draw: an odd number moves the first card to the second place, an even one
    // leaves the order alone.
    if (n == 2) {
        if (random() % 2 != 0) move(lo, lo + 1);
        return;
    }
    // Each step moves whichever card now stands at lo + i, which earlier moves may have changed,
    // to a random place in the range. With lo 3, n 5, i 1 and a draw of 12 the call is move(4, 5),
    // since 12 % 5 is 2. Both indices stay between lo and lo + n - 1.
    for (uint32_t i = 0; i < n; ++i) {
        const long r = random();
        move(lo + i, lo + size_t(r) % n);
    }
}

void KXCardShufflerAction::startInContext(KXActionExecutionContext*)
{
    // Observers of the finish may let go of the action, so it is held until the call returns. The
    // finish is sent even when there was nothing to shuffle, so whoever waits for it can go on.
    plat::Ref<KXCardShufflerAction> keep(this);
    shuffleCards();
    notifyDidFinish();
}

std::vector<std::string> KXCardShufflerAction::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { "shouldClearChanges", "startingCardIndex", "endingCardIndex" });
    return keys;
}

KXXMLElement KXCardShufflerAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    KXXMLElement element = KXNBAAction::XMLElementRepresentationInContext(context);
    element.setAttribute("startingCardIndex", plat::format("%u", { int64_t(startingCardIndex_) }));
    element.setAttribute("endingCardIndex", plat::format("%u", { int64_t(endingCardIndex_) }));
    element.setAttribute("shouldClearChanges", shouldClearChanges_ ? "1" : "0");
    return element;
}

void KXCardShufflerAction::importFromXMLElementRepresentationInContext(
    const KXXMLElement& element, plat::Object* context)
{
    KXNBAAction::importFromXMLElementRepresentationInContext(element, context);
    // An attribute that is absent or unusable leaves the setting as it was. The indices arrive as
    // text and get the same range check as stored values.
    if (const std::string* text = element.attribute("startingCardIndex"))
        if (auto index = indexOf(plat::Value(*text), "startingCardIndex")) setStartingCardIndex(*index);
    if (const std::string* text = element.attribute("endingCardIndex"))
        if (auto index = indexOf(plat::Value(*text), "endingCardIndex")) setEndingCardIndex(*index);
    if (const std::string* text = element.attribute("shouldClearChanges")) setShouldClearChanges(quorBoolValue(*text));
}

plat::Value KXCardShufflerAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value representation = KXNBAAction::HTML5DictionaryRepresentationInContext(context);
    // Without a dictionary from the base there is nothing to add to, and the result is a null
    // value.
    if (!representation.isDictionary()) return {};
    plat::Dictionary& dictionary = representation.mutableDictionary();
    dictionary.set("startingCardIndex", plat::format("%i", { int64_t(startingCardIndex_) }));
    dictionary.set("endingCardIndex", plat::format("%i", { int64_t(endingCardIndex_) }));
    dictionary.set("shouldClearChanges", shouldClearChanges_ ? "1" : "0");
    return representation;
}
