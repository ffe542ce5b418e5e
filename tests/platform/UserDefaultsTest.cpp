/*
 * Exercises a layered settings store against real files: values the program sets sit above
 * registered fallbacks, synchronize writes the set values to a property list named after the
 * domain, and a second object on the same folder reads them back. Each test works in its own
 * temporary folder, so the state they could share is the standard object, which the one test using
 * it resets before and after. Environment variables are changed through scoped objects, whose
 * order of declaration matters. The last test drives one object from four threads and checks the
 * outcome after joining them.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/PropertyList.h"
#include "tests/support/TemporaryFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

using plat::Value;
using testsupport::ScopedEnv;
using testsupport::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

TEST(UserDefaults, ApplicationDomainWinsOverRegistrationAndTypedGettersConvert)
{
    TemporaryFolder tmp;
    auto defaults = plat::make<plat::UserDefaults>("com.velmora.test", tmp.path.string());
    // Several entries are stored as one type and read as another below: the text "42" answers as
    // the integer 42, "YES" as true, and the number 0.5 as the text "0.5".
    defaults->registerDefaults(plat::Dictionary {
        { "shared", Value("registered") },
        { "flagText", Value("YES") },
        { "count", Value("42") },
        { "ratio", Value(0.5) },
        { "list", Value::array({ "a", "b" }) },
        { "mixed", Value::array({ "a", 1 }) },
        { "table", Value::dict({ { "k", 1 } }) },
        { "bytes", Value(plat::Data(std::string_view("xyz"))) },
    });
    EXPECT_EQ(defaults->stringForKey("shared"), "registered");
    defaults->setStringForKey("mine", "shared");
    EXPECT_EQ(defaults->stringForKey("shared"), "mine");
    // Removing a key takes away only the set value, so the lookup falls through to the registered
    // one again instead of answering nothing.
    defaults->removeObjectForKey("shared");
    EXPECT_EQ(defaults->stringForKey("shared"), "registered");

    EXPECT_TRUE(defaults->boolForKey("flagText"));
    EXPECT_EQ(defaults->integerForKey("count"), 42);
    EXPECT_DOUBLE_EQ(defaults->doubleForKey("ratio"), 0.5);
    EXPECT_EQ(defaults->stringForKey("ratio"), "0.5");
    EXPECT_EQ(defaults->stringArrayForKey("list"), (std::vector<std::string> { "a", "b" }));
    // One element that is not text spoils the whole answer: the result is empty, not a shortened
    // list holding just "a".
    EXPECT_TRUE(defaults->stringArrayForKey("mixed").empty());
    EXPECT_EQ(defaults->dictionaryForKey("table")["k"].asInt(), 1);
    EXPECT_EQ(defaults->dataForKey("bytes").view(), "xyz");
    // Another kind, or nothing: neutral answers.
    EXPECT_TRUE(defaults->arrayForKey("table").empty());
    EXPECT_FALSE(defaults->boolForKey("missing"));
    EXPECT_TRUE(defaults->objectForKey("missing").isNull());

    // Values a property list cannot hold are refused, not stored.
    EXPECT_FALSE(defaults->setObjectForKey(Value(plat::Point { 1, 2 }), "point"));
    EXPECT_TRUE(defaults->objectForKey("point").isNull());
    // Nothing was set for "list", so finding it here shows that the representation merges
    // registered values with set ones.
    EXPECT_EQ(defaults->dictionaryRepresentation()["list"], Value::array({ "a", "b" }));
}

TEST(UserDefaults, PersistentDomainRoundTripsThroughAnXMLFileWrittenAtomically)
{
    TemporaryFolder tmp;
    std::string folder = (tmp.path / "nested" / "config").string(); // made on first write
    {
        // The block drops this reference before the file is examined, so the later checks rest on
        // what reached the disk.
        auto defaults = plat::make<plat::UserDefaults>("com.velmora.test", folder);
        defaults->registerDefaults(plat::Dictionary { { "registeredOnly", Value(1) } });
        defaults->setBoolForKey(true, "KXFlag");
        defaults->setIntegerForKey(7, "KXCount");
        defaults->setObjectForKey(Value::dict({ { "nested", Value::array({ 1.5, "two" }) } }), "KXTree");
        EXPECT_TRUE(defaults->synchronize());
        EXPECT_EQ(defaults->persistentDomainPath(), folder + "/com.velmora.test.plist");
    }
    plat::PropertyListFormat format;
    Value stored = plat::PropertyList::readFile(folder + "/com.velmora.test.plist", &format);
    EXPECT_EQ(format, plat::PropertyListFormat::XML);
    EXPECT_FALSE(stored.asDictionary().contains("registeredOnly")); // registration is not stored
    // This has to run before the calls below add another domain to the same folder, or a second
    // file name would fail it.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "com.velmora.test.plist"); // no temporary left

    auto again = plat::make<plat::UserDefaults>("com.velmora.test", folder);
    EXPECT_TRUE(again->boolForKey("KXFlag"));
    EXPECT_EQ(again->integerForKey("KXCount"), 7);
    EXPECT_EQ(again->objectForKey("KXTree"), Value::dict({ { "nested", Value::array({ 1.5, "two" }) } }));

    // Another program's domain, read by name from the same folder.
    auto other = plat::make<plat::UserDefaults>("com.velmora.other", folder);
    EXPECT_EQ(other->persistentDomainForName("com.velmora.test")["KXCount"].asInt(), 7);
    // Written through one object and read through another, so a named domain is not private to the
    // object that set it.
    EXPECT_TRUE(other->setPersistentDomainForName(Value::dict({ { "x", 1 } }), "com.velmora.third"));
    EXPECT_EQ(again->persistentDomainForName("com.velmora.third"), Value::dict({ { "x", 1 } }));
    EXPECT_TRUE(again->persistentDomainForName("com.velmora.absent").isNull());
    // A name that would climb out of the folder gets the same null answer as an absent domain.
    EXPECT_TRUE(again->persistentDomainForName("../escape").isNull());
}

TEST(UserDefaults, UnreadableFileIsLoggedKeptAsideAndNeverCrashes)
{
    TemporaryFolder tmp;
    // The unnamed stream is destroyed at the end of the statement, which closes the file before
    // the constructor below loads it.
    std::ofstream(tmp.path / "com.velmora.test.plist") << "<plist><dict><key>broken";
    // Capturing starts before construction because that is when the file is read and the complaint
    // logged.
    testing::internal::CaptureStderr();
    auto defaults = plat::make<plat::UserDefaults>("com.velmora.test", tmp.path.string());
    std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("com.velmora.test.plist cannot be read"), std::string::npos) << logged;
    EXPECT_TRUE(defaults->dictionaryRepresentation().empty());

    defaults->setStringForKey("fresh", "key");
    ASSERT_TRUE(defaults->synchronize());
    // By the time synchronize returns, the damaged file sits under a second name, so the new
    // contents have not destroyed it.
    EXPECT_TRUE(fs::exists(tmp.path / "com.velmora.test.plist.unreadable"));
    EXPECT_EQ(plat::make<plat::UserDefaults>("com.velmora.test", tmp.path.string())->stringForKey("key"), "fresh");
}

TEST(UserDefaults, StandardDefaultsFollowTheOverrideThenTheXDGConfigFolder)
{
    TemporaryFolder tmp;
    {
        // The override outranks XDG_CONFIG_HOME, so one inherited from the shell running the tests
        // would decide the answer if it stayed set.
        ScopedEnv forced("QUOR_PREFERENCES_FOLDER", nullptr);
        ScopedEnv xdg("XDG_CONFIG_HOME", tmp.path.c_str());
        EXPECT_EQ(plat::UserDefaults::preferencesFolder(), tmp.path.string());
        // The XDG rules accept absolute paths only, so a relative one is skipped and the answer
        // falls back to .config under HOME.
        ScopedEnv relative("XDG_CONFIG_HOME", "relative/ignored");
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(plat::UserDefaults::preferencesFolder(), "/home/someone/.config");
    }
    ScopedEnv forced("QUOR_PREFERENCES_FOLDER", tmp.path.c_str());
    // Earlier code may have created the shared object for another folder; resetting after the
    // override is in place makes the next call choose the folder anew.
    plat::UserDefaults::resetStandardUserDefaults();
    plat::UserDefaults* standard = plat::UserDefaults::standardUserDefaults();
    EXPECT_EQ(standard, plat::UserDefaults::standardUserDefaults());
    EXPECT_EQ(fs::path(standard->persistentDomainPath()).parent_path(), tmp.path);
    standard->setIntegerForKey(5, "KXStandardProbe");
    plat::UserDefaults::resetStandardUserDefaults(); // writes, then forgets
    EXPECT_EQ(plat::UserDefaults::standardUserDefaults()->integerForKey("KXStandardProbe"), 5);
    EXPECT_EQ(standard->integerForKey("KXStandardProbe"), 5); // the old object stays usable
    // Runs while the override and the folder still exist, so the shared object does not outlive
    // them into another test.
    plat::UserDefaults::resetStandardUserDefaults();
}

TEST(UserDefaults, ConcurrentWritersAndReaders)
{
    TemporaryFolder tmp;
    auto defaults = plat::make<plat::UserDefaults>("com.velmora.test", tmp.path.string());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is copied because the loop changes it; the rest is captured by
        // reference, which holds because the threads are joined before the locals go.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Each thread owns one key, "k0" to "k3", so the final values do not depend on
                // scheduling: the last write to each is 499.
                defaults->setIntegerForKey(i, "k" + std::to_string(t));
                (void)defaults->dictionaryRepresentation();
                // Writes while others change the domain; the state they leave is checked below.
                if (i % 100 == 0) (void)defaults->synchronize();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(defaults->synchronize());
    for (int t = 0; t < 4; ++t) EXPECT_EQ(defaults->integerForKey("k" + std::to_string(t)), 499);
}

} // namespace
