// The merges of the library's exclusive action kinds over their stored values, as flattening
// objects into one picture calls them: which entries the other action adds, which it cannot
// (objects being replaced), and values a damaged file leaves that the merge passes over.
#include "deckcore/actions/KXActionPlaceholders.h"
#include "deckcore/actions/KXLibraryActionMerges.h"
#include "deckcore/util/objects/KXUID.h"

#include <gtest/gtest.h>

using namespace KXLibraryActionMerges;

namespace {

// Three objects and the picture replacing two of them.
const std::string A = "11111111-1111-1111-1111-111111111111";
const std::string B = "22222222-2222-2222-2222-222222222222";
const std::string C = "33333333-3333-3333-3333-333333333333";
const std::string P = "99999999-9999-9999-9999-999999999999";

plat::Value storedUID(const std::string& text)
{
    return extraDictionaryRepresentation(KXUID::UIDWithString(text).get());
}

std::vector<std::string> texts(const plat::Value& uids)
{
    std::vector<std::string> out;
    for (const plat::Value& uid : uids.asArray()) out.push_back(UIDText(uid));
    return out;
}

uint32_t pack(uint32_t mode, uint32_t start, uint32_t end) { return mode | (start << 8) | (end << 20); }

} // namespace

TEST(LibraryActionMerges, BoardWatcherRangesJoinPinByPinWhenTheirModesAgree)
{
    // [10, 20] into [15, 30] of the same mode gives [10, 30]; another mode keeps the present one.
    EXPECT_EQ(mergedPinRange(pack(2, 15, 30), pack(2, 10, 20)), pack(2, 10, 30));
    EXPECT_EQ(mergedPinRange(pack(2, 15, 30), pack(3, 10, 20)), pack(2, 15, 30));
    // An end of 2048 or more is stored negative and still merges as the larger end.
    EXPECT_EQ(mergedPinRange(pack(1, 0, 4000), pack(1, 0, 100)), pack(1, 0, 4000));

    auto ranges
        = [](std::initializer_list<std::pair<std::string, plat::Value>> pins) { return plat::Value::dict(pins); };
    const plat::Value mine = plat::Value::dict({ { A, ranges({ { "2", std::to_string(pack(2, 15, 30)) } }) } });
    const plat::Value other = plat::Value::dict({
        { A, ranges({ { "2", std::to_string(pack(2, 10, 20)) }, { "5", "7" } }) },
        { B, ranges({ { "1", "1" } }) }, // replaced: left out
        { C, ranges({ { "3", std::to_string(int32_t(pack(1, 0, 3000))) } }) },
    });
    std::optional<plat::Value> merged = mergedPinMappings(mine, other, canonicalUIDs({ B }));
    ASSERT_TRUE(merged);
    EXPECT_EQ((*merged)[A]["2"].asString(), std::to_string(pack(2, 10, 30)));
    EXPECT_EQ((*merged)[A]["5"].asString(), "7");
    EXPECT_TRUE((*merged)[B].isNull());
    EXPECT_EQ((*merged)[C]["3"].asString(), std::to_string(int32_t(pack(1, 0, 3000))));

    // Nothing to add, nothing set; a range text that is no number stays as the receiver has it.
    EXPECT_FALSE(mergedPinMappings(mine, plat::Value(plat::Dictionary()), {}));
    const plat::Value damaged = plat::Value::dict({ { A, ranges({ { "2", "lots" } }) } });
    EXPECT_FALSE(mergedPinMappings(mine, damaged, {}));
}

TEST(LibraryActionMerges, ListsOfObjectsAppendWhatIsNotReplaced)
{
    const UIDSet replaced = canonicalUIDs({ B, C });
    const plat::Value mine = plat::Value::array({ storedUID(A) });
    const plat::Value other = plat::Value::array({ storedUID(B), storedUID(A), storedUID(C) });

    // Speech: the replaced objects become the picture once; A comes again.
    std::optional<plat::Value> speech = mergedSpeechObjectUIDs(mine, other, replaced, storedUID(P));
    ASSERT_TRUE(speech);
    EXPECT_EQ(texts(*speech), (std::vector<std::string> { A, P, A }));
    // A receiver that names the picture already does not get it twice.
    speech = mergedSpeechObjectUIDs(plat::Value::array({ storedUID(P) }), other, replaced, storedUID(P));
    ASSERT_TRUE(speech);
    EXPECT_EQ(texts(*speech), (std::vector<std::string> { P, A }));

    // Lister and stepper: only A (again), nothing for the replaced ones.
    std::optional<plat::Value> buttons = mergedButtonUIDs(mine, other, replaced);
    ASSERT_TRUE(buttons);
    EXPECT_EQ(texts(*buttons), (std::vector<std::string> { A, A }));
    EXPECT_FALSE(mergedButtonUIDs(mine, plat::Value::array({ storedUID(B) }), replaced));

    // Damaged values: not arrays, nothing merged.
    EXPECT_FALSE(mergedButtonUIDs(mine, plat::Value("junk"), replaced));
}

TEST(LibraryActionMerges, KeptValuesMergeByKindUnderTheKeyTheReceiverHas)
{
    const std::vector<std::string> replaced { B };
    const struct {
        const char* kind;
        const char* key;
        plat::Value mine, theirs;
        size_t count; // entries after the merge; 0: nothing changes
    } cases[] = {
        { "KXButtonListerAction", "buttonUIDs", plat::Value::array({ storedUID(A) }),
            plat::Value::array({ storedUID(B), storedUID(C) }), 2 },
        { "KXButtonStepperAction", "buttonUIDs-EXConformedCollection", plat::Value::array({ storedUID(A) }),
            plat::Value::array({ storedUID(C) }), 2 },
        { "KXSpeechRecognitionAction", "objectUIDs", plat::Value::array({}), plat::Value::array({ storedUID(B) }), 1 },
        { "KXShowMessageAction", "buttonUIDs", plat::Value::array({}), plat::Value::array({ storedUID(C) }), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        plat::Dictionary mine { { c.key, c.mine } };
        const plat::Dictionary theirs { { c.key, c.theirs } };
        EXPECT_EQ(mergeKeptValues(c.kind, mine, theirs, &replaced, replaced, P), c.count > 0);
        EXPECT_EQ(mine.size(), 1u);
        if (c.count) {
            EXPECT_EQ(mine[c.key].count(), c.count);
        }
    }

    // The board watcher merges only an action that watches digital and analog pins.
    const plat::Value ranges = plat::Value::dict({ { A, plat::Value::dict({ { "1", "1" } }) } });
    plat::Dictionary mine;
    plat::Dictionary digitalOnly { { "digitalPinConfigurationRangeMappingsAsStringsDictionary", ranges } };
    EXPECT_FALSE(mergeKeptValues("KXArduinoWatcherAction", mine, digitalOnly, &replaced, replaced, P));
    digitalOnly.set("analogPinConfigurationRangeMappingsAsStringsDictionary", ranges);
    EXPECT_TRUE(mergeKeptValues("KXArduinoWatcherAction", mine, digitalOnly, &replaced, replaced, P));
    EXPECT_EQ(mine.size(), 2u);
}
