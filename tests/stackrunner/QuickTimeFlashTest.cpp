// The Flash preference over an in-memory preference service: which versions are changed, the
// entry's byte order, the one restart and what a restarted process does, the version text's room.
#include "stackrunner/QuickTimeFlash.h"

#include "tests/support/TemporaryFolder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One preference container of atoms, as QuickTime keeps them: a tree of typed, numbered atoms
// with data. The container is number 1.
class FakePreferences : public QFPreferenceService {
public:
    // A parent of 0 means the top level of the container. The id tells siblings of one type apart,
    // and an atom that only groups others has empty data.
    struct Atom {
        QFAtom parent = 0;
        uint32_t type = 0;
        int32_t id = 0;
        std::vector<uint8_t> data;
    };

    // The default is the lowest version in the tests that gets its entry without a restart.
    uint32_t version = 0x07140000;
    bool hasPreference = true;
    // Ordered by atom number, and numbers only grow, so walking the map visits atoms in the order
    // they were added.
    std::map<QFAtom, Atom> atoms;
    // Starts at 1 because 0 is taken twice over: as the top-level parent and as the "not found"
    // answer of the two find methods.
    QFAtom nextAtom = 1;
    int writes = 0;
    // Goes up on lock and down on unlock, so 0 after a call means that each lock was released.
    int locks = 0;
    std::vector<std::string> executed; // path, then "|"-joined arguments
    // The marker as it stood during execute. It has to be captured then, because it is gone from
    // the environment once the start-up call returns.
    std::string markerAtExecute;

    // Seeds the tree directly, without counting a write. The array parameter of five chars accepts
    // only a literal of four characters plus its terminator, so a type of the wrong length does
    // not compile.
    QFAtom add(QFAtom parent, const char (&type)[5], int32_t id, std::vector<uint8_t> data = {})
    {
        atoms[nextAtom] = { parent, QFFourCharCode(type), id, std::move(data) };
        return nextAtom++;
    }
    // Looks under every parent, so it finds the entry wherever it was put. The pointer refers into
    // the map and stays good until that atom is erased or the map cleared.
    const Atom* entry() const
    {
        for (const auto& [number, atom] : atoms)
            if (atom.type == QFFourCharCode("xmpt")) return &atom;
        return nullptr;
    }
    std::string entryText() const
    {
        const Atom* atom = entry();
        return atom ? std::string(atom->data.begin(), atom->data.end()) : std::string("(none)");
    }

    bool quickTimeVersion(uint32_t* out) override
    {
        *out = version;
        return true;
    }
    bool getPreference(uint32_t, QFContainer* container) override
    {
        *container = hasPreference ? 1 : 0;
        return hasPreference;
    }
    int32_t setPreference(uint32_t, QFContainer) override
    {
        ++writes;
        return 0;
    }
    // The index counts from 1 and drops only on atoms that match both parent and type. With index
    // 2 the first match lowers it to 1 and the second to 0, which returns that atom.
    QFAtom findChildByIndex(QFContainer, QFAtom parent, uint32_t type, int16_t index) override
    {
        for (const auto& [number, atom] : atoms)
            if (atom.parent == parent && atom.type == type && --index == 0) return number;
        return 0;
    }
    QFAtom findChildByID(QFContainer, QFAtom parent, uint32_t type, int32_t id) override
    {
        for (const auto& [number, atom] : atoms)
            if (atom.parent == parent && atom.type == type && atom.id == id) return number;
        return 0;
    }
    // Copies the bytes, so the caller's buffer may go away afterwards. The requested index is
    // ignored: a new atom always comes last by number.
    int32_t insertChild(QFContainer, QFAtom parent, uint32_t type, int32_t id, int16_t, const void* data, size_t size,
        QFAtom* made) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        atoms[nextAtom] = { parent, type, id, std::vector<uint8_t>(bytes, bytes + size) };
        *made = nextAtom++;
        return 0;
    }
    // std::map::erase returns how many elements went, so 1 becomes success and 0 the error code.
    // Children of the removed atom stay in the map.
    int32_t removeAtom(QFContainer, QFAtom atom) override { return atoms.erase(atom) ? 0 : -2000; }
    int32_t lockContainer(QFContainer) override
    {
        ++locks;
        return 0;
    }
    int32_t unlockContainer(QFContainer) override
    {
        --locks;
        return 0;
    }
    // Hands out a pointer into the stored vector, without copying; it is valid only while the atom
    // exists and its data is unchanged.
    int32_t atomData(QFContainer, QFAtom number, const uint8_t** data, size_t* size) override
    {
        auto found = atoms.find(number);
        if (found == atoms.end()) return -2000;
        *data = found->second.data.data();
        *size = found->second.data.size();
        return 0;
    }
    void execute(const char* path, char* const argv[]) override
    {
        std::string joined;
        // Relies on the null pointer that ends argv, as exec does. The bar after each argument
        // shows where one ends, so "a b" and "a", "b" differ.
        for (char* const* argument = argv; *argument; ++argument) joined += std::string(*argument) + "|";
        executed.push_back(std::string(path) + " " + joined);
        // getenv returns null for an unset variable, and a std::string must not be built from
        // null.
        const char* marker = std::getenv(QFRestartVariable);
        markerAtExecute = marker ? marker : "";
        // Returning is what a failed exec does: the first process goes on.
    }
};

// Each test gets a fresh fake holding one top-level scmh atom. The members are complete before the
// constructor body registers the fake, and the destructor unregisters it before they are
// destroyed, so the code under test is never left with a dead service.
class QuickTimeFlash : public testing::Test {
protected:
    QuickTimeFlash()
    {
        QFSetPreferenceService(&service);
        scmh = service.add(0, "scmh", 1);
    }
    ~QuickTimeFlash() override { QFSetPreferenceService(nullptr); }

    // Starts the way a program would, with writable argument strings and a null after the last
    // one; the count of 2 leaves that null out. Either out pointer's result is checked by the
    // caller, and error may be null.
    bool startUp(QFInfo** handle, int32_t* error)
    {
        char program[] = "Stackrunner";
        char option[] = "-x";
        char* argv[] = { program, option, nullptr };
        return QFEnableFlashInQuickTimeForApplication(2, argv, true, handle, error);
    }

    // No marker from the environment the tests run in.
    testsupport::ScopedEnv marker { QFRestartVariable, nullptr };
    testsupport::ScopedEnv markerProcess { QFRestartProcessVariable, nullptr };
    FakePreferences service;
    QFAtom scmh = 0;
};

TEST_F(QuickTimeFlash, EachVersionRangeChangesThePreferenceItsOwnWay)
{
    struct Case {
        uint32_t version;
        bool answer;
        int32_t error;
        const char* entry;
        size_t restarts;
    };
    // The rows sit on the edges of the ranges: 0x07130000 is refused, 0x07130001 to 0x0713FFFF
    // need a restart, and 0x07140000 onwards do not. In the middle range each four-character code
    // is stored with its bytes reversed, so "flsh" and "appl" become "hslf" and "lppa".
    const Case cases[] = {
        { 0x07130000, false, QFUnsupportedError, "(none)", 0 },
        { 0x07130001, true, 0, "hslflppa", 1 },
        { 0x0713FFFF, true, 0, "hslflppa", 1 },
        { 0x07140000, true, 0, "flshappl", 0 },
        { 0x07790000, true, 0, "flshappl", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.version);
        service.version = c.version;
        service.executed.clear();
        service.atoms.clear();
        // Clearing the atoms took the scmh atom with it, so each row adds a new one; its number
        // differs from the last row's because nextAtom keeps counting.
        scmh = service.add(0, "scmh", 1);
        QFInfo* handle = nullptr;
        // A value that no row expects, so a success that forgot to write 0 would be noticed.
        int32_t error = 12345;
        EXPECT_EQ(startUp(&handle, &error), c.answer);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(handle != nullptr, c.answer);
        EXPECT_EQ(service.entryText(), c.entry);
        // Must stop the test on a mismatch, since element 0 is read next.
        ASSERT_EQ(service.executed.size(), c.restarts);
        if (c.restarts) {
            // The same program and arguments again, with the marker set for it.
            EXPECT_EQ(service.executed[0], "/proc/self/exe Stackrunner|-x|");
            EXPECT_EQ(service.markerAtExecute, "ON");
        }
        // A failed restart leaves nothing behind in the environment.
        EXPECT_EQ(std::getenv(QFRestartVariable), nullptr);
        EXPECT_EQ(service.locks, 0);
        // The refused first row gets here with a null handle, so releasing null has to be allowed.
        QFRelease(handle);
    }
}

TEST_F(QuickTimeFlash, QuitRemovesTheEntryAddedAtStartUp)
{
    QFInfo* handle = nullptr;
    ASSERT_TRUE(startUp(&handle, nullptr));
    EXPECT_EQ(service.entryText(), "flshappl");
    EXPECT_TRUE(QFEnableFlashInQuickTime(handle, false, nullptr));
    EXPECT_EQ(service.entryText(), "(none)");
    // One write for adding the entry and one for removing it.
    EXPECT_EQ(service.writes, 2);
    QFRelease(handle);
}

TEST_F(QuickTimeFlash, AnEntryAlreadyThereIsLeftAloneAtStartAndQuit)
{
    service.add(scmh, "xmpt", 1, { 'f', 'l', 's', 'h', 'a', 'p', 'p', 'l' });
    QFInfo* handle = nullptr;
    int32_t error = -1;
    // Finding the entry in place is reported as false with error 0. The null handle is what
    // protects the entry at quit: there is nothing to call the removal with.
    EXPECT_FALSE(startUp(&handle, &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(service.writes, 0);
}

TEST_F(QuickTimeFlash, AnEntryWithOtherDataIsReplacedAndAMissingScmhAtomMade)
{
    service.add(scmh, "xmpt", 1, { 'x', 'x' });
    QFInfo* handle = nullptr;
    ASSERT_TRUE(startUp(&handle, nullptr));
    EXPECT_EQ(service.entryText(), "flshappl");
    size_t entries = 0;
    // Adds 1 for each match, to show that the old entry was replaced and not joined by a second
    // one.
    for (const auto& [number, atom] : service.atoms) entries += atom.type == QFFourCharCode("xmpt");
    EXPECT_EQ(entries, 1u);
    QFRelease(handle);

    service.atoms.clear();
    ASSERT_TRUE(startUp(&handle, nullptr));
    const FakePreferences::Atom* entry = service.entry();
    ASSERT_TRUE(entry);
    // Checked before the subscripts below, because operator[] on a map would insert a blank atom
    // for a missing parent.
    ASSERT_TRUE(service.atoms.count(entry->parent));
    EXPECT_EQ(service.atoms[entry->parent].type, QFFourCharCode("scmh"));
    EXPECT_EQ(service.atoms[entry->parent].parent, 0);
    QFRelease(handle);
}

TEST_F(QuickTimeFlash, OnlyTheProcessTheMarkerNamesCountsAsRestarted)
{
    // A version from the range that restarts, so a process not recognised as restarted would write
    // and execute.
    service.version = 0x0713FFFF;
    const std::string self = std::to_string(getpid());
    // The restarted process: nothing read or written, the handle kept to remove the entry at quit.
    {
        testsupport::ScopedEnv on { QFRestartVariable, "ON" };
        testsupport::ScopedEnv process { QFRestartProcessVariable, self.c_str() };
        QFInfo* handle = nullptr;
        EXPECT_TRUE(startUp(&handle, nullptr));
        EXPECT_TRUE(handle);
        EXPECT_EQ(service.writes, 0);
        EXPECT_TRUE(service.executed.empty());
        // Read once: a program this one starts does not inherit the marker.
        EXPECT_EQ(std::getenv(QFRestartVariable), nullptr);
        EXPECT_EQ(std::getenv(QFRestartProcessVariable), nullptr);
        QFRelease(handle);
    }
    // A marker some parent left for another process is no restart: a user's entry is not
    // taken for ours.
    for (const char* process : { "0", static_cast<const char*>(nullptr) }) {
        testsupport::ScopedEnv on { QFRestartVariable, "ON" };
        testsupport::ScopedEnv other { QFRestartProcessVariable, process };
        service.executed.clear();
        QFInfo* handle = nullptr;
        EXPECT_TRUE(startUp(&handle, nullptr));
        EXPECT_EQ(service.executed.size(), 1u);
        // The removal also readies the next round: an entry left in place would make startUp
        // answer false.
        EXPECT_TRUE(QFEnableFlashInQuickTime(handle, false, nullptr));
        QFRelease(handle);
    }
}

TEST_F(QuickTimeFlash, WithoutAServiceNothingIsMadeOrChanged)
{
    QFSetPreferenceService(nullptr);
    QFInfo* handle = nullptr;
    int32_t error = 0;
    EXPECT_FALSE(startUp(&handle, &error));
    EXPECT_EQ(error, QFUnsupportedError);
    EXPECT_EQ(handle, nullptr);
    // A null handle is reported as a parameter error even though no service is set either.
    EXPECT_FALSE(QFEnableFlashInQuickTime(nullptr, true, &error));
    EXPECT_EQ(error, QFParameterError);

    QFSetPreferenceService(&service);
    service.hasPreference = false;
    EXPECT_EQ(QFCreateInfoObject(), nullptr);
}

TEST_F(QuickTimeFlash, TheVersionTextFitsItsRoomAndNeverPassesTheGivenSize)
{
    service.version = 0xFFFFFFFF; // the longest text: "FF.F.F.FFFF"
    QFInfo* info = QFCreateInfoObject();
    ASSERT_TRUE(info);
    size_t room = 0;
    // Without a buffer the call only reports the room: eleven characters and the terminator make
    // 12.
    EXPECT_EQ(QFGetQuickTimeVersion(info, &room, nullptr), 0u);
    EXPECT_EQ(room, 12u);
    for (size_t size = 0; size <= room; ++size) {
        SCOPED_TRACE(size);
        char buffer[20];
        // '#' occurs in no version text, so a byte that changed shows up. The buffer is longer
        // than the 12 needed, which leaves bytes to watch even at the full size.
        std::memset(buffer, '#', sizeof buffer);
        size_t given = size;
        // The version number is returned whole however little text fits.
        EXPECT_EQ(QFGetQuickTimeVersion(info, &given, buffer), 0xFFFFFFFFu);
        for (size_t i = size; i < sizeof buffer; ++i) {
            ASSERT_EQ(buffer[i], '#') << "written past the size at " << i;
        }
        if (size == room) {
            EXPECT_STREQ(buffer, "FF.F.F.FFFF");
        }
    }
    // Leading zeros are dropped: 0x07 gives "7", the next two digits "1" and "4", and the last
    // four "0".
    service.version = 0x07140000;
    QFRelease(info);
    info = QFCreateInfoObject();
    char text[12];
    size_t size = sizeof text;
    QFGetQuickTimeVersion(info, &size, text);
    EXPECT_STREQ(text, "7.1.4.0");
    QFRelease(info);
}

TEST_F(QuickTimeFlash, TheEntryDataReadsItsLengthAndCopiesOnlyWhatFits)
{
    service.add(scmh, "xmpt", 1, { 1, 2, 3, 4, 5, 6, 7, 8 });
    QFInfo* info = QFCreateInfoObject();
    ASSERT_TRUE(info);
    size_t size = 0;
    QFGetObjectData(info, &size, nullptr);
    EXPECT_EQ(size, 8u);
    uint8_t small[4] = {};
    size = sizeof small;
    QFGetObjectData(info, &size, small);
    // Eight bytes don't fit into four, so none are copied; the first data byte is 1, and a partial
    // copy would have overwritten the 0 checked next.
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(small[0], 0);
    uint8_t big[16] = {};
    size = sizeof big;
    QFGetObjectData(info, &size, big);
    // With room to spare the size comes back as the true length, 8, not the 16 offered.
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(big[7], 8);
    EXPECT_EQ(service.locks, 0);
    QFRelease(info);
}

} // namespace
