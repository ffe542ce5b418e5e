// Owners of a pasteboard declaration: data given on first read, the owner told and let go when
// the declaration is over.
#include "platform/ui/Pasteboard.h"

#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <thread>

using plat::Data;
using plat::Pasteboard;
using plat::PasteboardOwner;
using plat::Ref;

namespace {

// Counts what it is asked and told; gives "<type> data" for the types in `gives`.
class RecordingOwner : public PasteboardOwner {
public:
    std::map<std::string, int> asked;
    int changes = 0;
    std::vector<std::string> gives;
    std::function<void(Pasteboard*, const std::string&)> whileProviding;
    // What happens to it, in order: "told", "gone".
    std::vector<std::string>* events = nullptr;

    void pasteboardProvideDataForType(Pasteboard* board, const std::string& type) override
    {
        ++asked[type];
        if (whileProviding) whileProviding(board, type);
        if (std::find(gives.begin(), gives.end(), type) != gives.end())
            board->setDataForType(Data(std::string_view(type + " data")), type);
    }
    void pasteboardChangedOwner(Pasteboard*) override
    {
        ++changes;
        if (events) events->push_back("told");
    }

protected:
    ~RecordingOwner() override
    {
        if (events) events->push_back("gone");
    }
};

struct OwnerFixture : testing::Test {
    Pasteboard* board = Pasteboard::pasteboardWithUniqueName();
    Ref<RecordingOwner> owner = plat::make<RecordingOwner>();
    void TearDown() override
    {
        board->clearContents();
        board->releaseGlobally();
    }
};

TEST_F(OwnerFixture, DataIsAskedOnceOnFirstReadInEveryForm)
{
    owner->gives = { "A", "B", "C" };
    board->declareTypes({ "A", "B", "C", "D" }, owner);
    EXPECT_TRUE(owner->asked.empty()) << "nothing is made at declaration";
    EXPECT_EQ(board->types(), (std::vector<std::string> { "A", "B", "C", "D" }));
    EXPECT_TRUE(owner->asked.empty()) << "listing the types asks for nothing";

    EXPECT_EQ(board->dataForType("A"), Data(std::string_view("A data")));
    EXPECT_EQ(board->dataForType("A"), Data(std::string_view("A data")));
    EXPECT_EQ(board->stringForType("B"), "B data");
    EXPECT_TRUE(board->propertyListForType("C").isNull()) << "bytes that are no property list";
    EXPECT_EQ(board->dataForType("D"), std::nullopt) << "an owner that sets nothing gives nothing";
    EXPECT_EQ(board->dataForType("D"), std::nullopt);
    EXPECT_EQ(board->dataForType("E"), std::nullopt) << "an undeclared type is not asked";
    EXPECT_EQ(owner->asked, (std::map<std::string, int> { { "A", 1 }, { "B", 1 }, { "C", 1 }, { "D", 1 } }));

    // Data set before anyone reads is not asked for.
    board->declareTypes({ "A" }, owner);
    board->setStringForType("given", "A");
    EXPECT_EQ(board->stringForType("A"), "given");
    EXPECT_EQ(owner->asked["A"], 1);
}

TEST_F(OwnerFixture, TheOwnerIsToldAndLetGoWhenTheDeclarationEnds)
{
    std::vector<std::string> events;
    owner->events = &events;
    RecordingOwner* watched = owner.get();
    board->declareTypes({ "A" }, std::move(owner));
    EXPECT_TRUE(events.empty()) << "the pasteboard keeps its owner";

    // Declaring again with the same owner keeps it owning; so do adding types and setting data.
    board->declareTypes({ "A", "B" }, Ref<PasteboardOwner>(watched));
    board->addTypes({ "C" });
    board->setStringForType("x", "C");
    EXPECT_TRUE(events.empty());

    board->declareTypes({ "Other" });
    EXPECT_EQ(events, (std::vector<std::string> { "told", "gone" }));

    // Clearing ends a declaration as well.
    events.clear();
    auto second = plat::make<RecordingOwner>();
    second->events = &events;
    board->declareTypes({ "A" }, std::move(second));
    board->clearContents();
    EXPECT_EQ(events, (std::vector<std::string> { "told", "gone" }));
}

TEST_F(OwnerFixture, ProvidersCannotRecurseAndFailuresGiveNothing)
{
    owner->gives = { "A", "B" };
    std::optional<Data> ownRead, otherRead;
    owner->whileProviding = [&](Pasteboard* b, const std::string& type) {
        if (type != "A") return;
        ownRead = b->dataForType("A");
        otherRead = b->dataForType("B"); // asks the owner in turn
    };
    board->declareTypes({ "A", "B" }, owner);
    EXPECT_EQ(board->dataForType("A"), Data(std::string_view("A data")));
    EXPECT_EQ(ownRead, std::nullopt) << "a provider reading its own type gets nothing";
    EXPECT_EQ(otherRead, Data(std::string_view("B data")));
    EXPECT_EQ(owner->asked, (std::map<std::string, int> { { "A", 1 }, { "B", 1 } }));

    // A provider that throws is logged; the type reads as nothing.
    owner->whileProviding = [](Pasteboard*, const std::string&) { throw std::runtime_error("broken"); };
    board->declareTypes({ "A" }, owner);
    EXPECT_EQ(board->dataForType("A"), std::nullopt);

    // A provider that starts a new declaration: the old type's read gives nothing.
    auto replacing = plat::make<RecordingOwner>();
    replacing->gives = { "A" };
    replacing->whileProviding = [](Pasteboard* b, const std::string&) { b->declareTypes({ "A" }); };
    board->declareTypes({ "A" }, replacing);
    EXPECT_EQ(board->dataForType("A"), std::nullopt);
    EXPECT_EQ(replacing->changes, 1);
}

TEST_F(OwnerFixture, AnotherThreadsReadAsksTheOwnerOnThatThread)
{
    owner->gives = { "A" };
    std::thread::id askedOn;
    owner->whileProviding = [&](Pasteboard*, const std::string&) { askedOn = std::this_thread::get_id(); };
    board->declareTypes({ "A" }, owner);
    std::optional<Data> read;
    std::thread reader([&] { read = board->dataForType("A"); });
    std::thread::id readerId = reader.get_id();
    reader.join();
    EXPECT_EQ(read, Data(std::string_view("A data")));
    EXPECT_EQ(askedOn, readerId);
}

} // namespace
