/*
 * Edits a text storage on its own and in batches, and compares what attached layout managers are
 * told with exact expected reports. The recording manager overrides the one callback the storage
 * makes, so a test reads the edits back as plain values in the order they arrived. Outside a batch
 * an edit is told at once; between beginEditing and endEditing edits are merged, and one report
 * goes out when the outermost batch ends. Ranges are in the coordinates of the text after the
 * edits, and the delta is the change in length. The last test covers attaching, detaching and
 * copying.
 */
#include "platform/text/TextStorage.h"

#include "platform/text/LayoutManager.h"

#include <gtest/gtest.h>
#include <vector>

using namespace plat;

namespace {

// Hears what the storage reports, and nothing else of layout.
class RecordingLayoutManager : public LayoutManager {
public:
    // An aggregate with defaulted equality, so whole vectors of reports compare in one
    // expectation. A range of length 0 is meaningful: it marks the place where text was deleted.
    struct Report {
        unsigned mask;
        Range range;
        ptrdiff_t delta;
        friend bool operator==(const Report&, const Report&) = default;
    };
    std::vector<Report> reports;

    void textStorageEdited(TextStorage*, unsigned mask, Range range, ptrdiff_t delta) override
    {
        reports.push_back({ mask, range, delta });
    }
};

using Report = RecordingLayoutManager::Report;

// Two edits give two reports, in order, with no batch to hold them back.
TEST(TextStorageTest, EditsOutsideABatchAreReportedAtOnce)
{
    auto storage = TextStorage::create(u"Hello world");
    auto manager = make<RecordingLayoutManager>();
    storage->addLayoutManager(manager.get());
    EXPECT_EQ(manager->textStorage(), storage.get());

    // Five characters, "world", give way to six, so the report covers the new text, { 6, 6 }, with
    // a delta of 6 - 5 = 1.
    storage->replaceCharactersInRange(Range { 6, 5 }, std::u16string_view(u"there!"));
    storage->addAttribute("NSKern", 1, { 0, 5 });
    // The text is now 12 characters long, so 20 lies past its end. An empty replacement of an
    // empty range there is expected to pass without a report.
    storage->replaceCharactersInRange(Range { 20, 0 }, std::u16string_view()); // nothing changes
    EXPECT_EQ(manager->reports,
        (std::vector<Report> {
            { TextStorageEditedCharacters, { 6, 6 }, 1 }, { TextStorageEditedAttributes, { 0, 5 }, 0 } }));
    // The mask must be back at zero once the edit is told, or the next edit would be merged with
    // one already reported.
    EXPECT_EQ(storage->editedMask(), 0u);
}

TEST(TextStorageTest, ABatchIsReportedOnceMerged)
{
    struct Case {
        const char* name;
        std::function<void(TextStorage&)> edits;
        Report expected;
    };
    // "0123456789" throughout.
    const Case cases[] = {
        { "an insertion after an earlier edit",
            [](TextStorage& s) {
                // Edited so far: 1 up to 3. The insertion below adds 6 up to 9, and the merged
                // range spans both and the gap between them: 1 up to 9, hence { 1, 8 }.
                s.addAttribute("NSKern", 1, { 1, 2 });
                s.replaceCharactersInRange(Range { 6, 0 }, std::u16string_view(u"abc"));
            },
            { TextStorageEditedAttributes | TextStorageEditedCharacters, { 1, 8 }, 3 } },
        { "an insertion before an earlier edit moves it",
            [](TextStorage& s) {
                // The attribute edit covers 6 up to 8. Three characters inserted at 1 push it to 9
                // up to 11, and joined with the insertion's 1 up to 4 that gives { 1, 10 }.
                s.addAttribute("NSKern", 1, { 6, 2 });
                s.replaceCharactersInRange(Range { 1, 0 }, std::u16string_view(u"abc"));
            },
            { TextStorageEditedAttributes | TextStorageEditedCharacters, { 1, 10 }, 3 } },
        { "a deletion swallowing an earlier edit",
            [](TextStorage& s) {
                // The text grows by 2 to 12 characters. Deleting seven from 2 then removes the
                // whole earlier edit, leaving an empty range at 2 and a delta of 2 - 7 = -5.
                s.replaceCharactersInRange(Range { 4, 1 }, std::u16string_view(u"xyz"));
                s.deleteCharactersInRange({ 2, 7 });
            },
            { TextStorageEditedCharacters, { 2, 0 }, -5 } },
        { "nested batches report at the outermost end",
            [](TextStorage& s) {
                // This batch lies inside the one the loop below opens, so its end must report
                // nothing. The deletion after it still joins the same report: places 0 and 8 merge
                // to { 0, 8 }, and the deltas add up to -2.
                s.beginEditing();
                s.deleteCharactersInRange({ 0, 1 });
                s.endEditing();
                s.deleteCharactersInRange({ 8, 1 });
            },
            { TextStorageEditedCharacters, { 0, 8 }, -2 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto storage = TextStorage::create(u"0123456789");
        auto manager = make<RecordingLayoutManager>();
        auto second = make<RecordingLayoutManager>();
        storage->addLayoutManager(manager.get());
        storage->addLayoutManager(second.get());
        storage->beginEditing();
        c.edits(*storage);
        EXPECT_TRUE(manager->reports.empty());
        storage->endEditing();
        EXPECT_EQ(manager->reports, std::vector<Report> { c.expected });
        // Both managers hear the same merged report; telling the first must not use up the pending
        // edit.
        EXPECT_EQ(second->reports, manager->reports);
    }
}

// Adding a manager twice attaches it once, so a single removal is enough to silence it.
TEST(TextStorageTest, ManagersAndCopies)
{
    auto storage = TextStorage::create(u"abc", { { "NSKern", 1 } });
    auto manager = make<RecordingLayoutManager>();
    storage->addLayoutManager(manager.get());
    storage->addLayoutManager(manager.get());
    EXPECT_EQ(storage->layoutManagers().size(), 1u);
    storage->removeLayoutManager(manager.get());
    EXPECT_EQ(manager->textStorage(), nullptr);
    storage->deleteCharactersInRange({ 0, 1 });
    EXPECT_TRUE(manager->reports.empty());

    Ref<Object> copy = storage->copyObject();
    // The copy of a storage is of the plain attributed string class, yet compares equal to the
    // storage by text and attributes.
    EXPECT_EQ(copy->isa().name(), "NSAttributedString");
    EXPECT_TRUE(copy->isEqual(storage.get()));

    // A manager that outlives its storage forgets it.
    storage->addLayoutManager(manager.get());
    // Gives up the test's reference while the manager is still attached. The manager's pointer
    // back has to be cleared then, or it would dangle.
    storage = nullptr;
    EXPECT_EQ(manager->textStorage(), nullptr);
}

} // namespace
