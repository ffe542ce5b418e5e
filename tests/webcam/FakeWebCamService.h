// The fake webcam database service (tests/support/fake_webcam_service.cpp) as the webcam tests
// drive it: a test bundle whose service file starts it, or an instance started by the test; what
// it received; and the end of every instance when the test ends, so that the next test finds the
// service's name free.
#pragma once

#include "deckcore/util/system/KXWebCamDataProvider.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ipc/ServiceConnection.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/SpawnProgram.h"
#include "tests/support/TemporaryFolder.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace webcamtest {

inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool serviceIsRegistered()
{
    return plat::ServiceConnection::connectionWithRegisteredName(KXWebCamDataProviderServiceName) != nullptr;
}

// A test bundle set as the main bundle for the fixture's life, and the fake service's files.
class FakeServiceFixture : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.path.empty());
        std::filesystem::create_directories(folder.path / "Contents" / "Services");
        plat::Bundle::setMainBundle(plat::Bundle::bundleWithPath(folder.path.string()));
        ASSERT_FALSE(serviceIsRegistered()) << "a service of an earlier test is still there";
    }

    void TearDown() override
    {
        for (const std::filesystem::path& pidFile : pidFiles) {
            const std::string text = readText(pidFile);
            if (const int pid = text.empty() ? 0 : std::stoi(text); pid > 0) ::kill(pid, SIGTERM);
        }
        for (pid_t child : children) {
            ::kill(child, SIGTERM);
            ::waitpid(child, nullptr, 0);
        }
        EXPECT_TRUE(quortest::waitUntil([] { return !serviceIsRegistered(); }));
        plat::Bundle::setMainBundle(nullptr);
    }

    // The script (a property list) the fake reads at start.
    std::filesystem::path writeScript(const plat::Dictionary& script, const std::string& name = "script.plist")
    {
        const std::filesystem::path path = folder.path / name;
        const plat::Data data = plat::PropertyList::writeXML(plat::Value(script));
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.bytes()), data.size());
        return path;
    }

    // The bundle's service file: a shell script that notes its start and its process number, then
    // becomes the fake service with `script`.
    void installServiceFile(const plat::Dictionary& script)
    {
        const std::filesystem::path scriptPath = writeScript(script, "bundled-script.plist");
        const std::filesystem::path pidFile = folder.path / "bundled.pid";
        pidFiles.push_back(pidFile);
        const std::filesystem::path file = folder.path / "Contents/Services/WebCamDataProvider.service";
        std::ofstream(file) << "#!/bin/sh\necho $$ > '" << pidFile.string() << "'\necho started >> '"
                            << startedMarker().string() << "'\nexec '" << QUOR_FAKE_WEBCAM_SERVICE << "' --script '"
                            << scriptPath.string() << "' --log '" << logPath().string() << "'\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }

    // Starts the fake service now and waits until it owns the name.
    void startService(const plat::Dictionary& script)
    {
        const std::filesystem::path ready = folder.path / "ready";
        const pid_t pid
            = testsupport::spawnProgram({ QUOR_FAKE_WEBCAM_SERVICE, "--script", writeScript(script).string(), "--log",
                                            logPath().string(), "--ready", ready.string() },
                {});
        ASSERT_GT(pid, 0);
        children.push_back(pid);
        ASSERT_TRUE(quortest::waitUntil([&] { return std::filesystem::exists(ready); }));
    }

    std::filesystem::path logPath() const { return folder.path / "received.plist"; }
    std::filesystem::path startedMarker() const { return folder.path / "started"; }

    // The messages the service received, without the pings of the lookups, as "member" and
    // arguments.
    std::vector<std::pair<std::string, plat::Dictionary>> received() const
    {
        std::vector<std::pair<std::string, plat::Dictionary>> messages;
        const std::string text = readText(logPath());
        const plat::Value log = plat::PropertyList::read(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        if (!log.isArray()) return messages;
        for (const plat::Value& entry : log.asArray()) {
            const std::string member = entry["member"].asString();
            if (member != "Ping") messages.emplace_back(member, entry["arguments"].asDictionary());
        }
        return messages;
    }

    // Waits until the service received `count` messages (pings aside).
    bool waitForMessages(size_t count) const
    {
        return quortest::waitUntil([&] { return received().size() >= count; });
    }

    testsupport::TemporaryFolder folder { "quor-webcam" };
    std::vector<std::filesystem::path> pidFiles;
    std::vector<pid_t> children;
};

} // namespace webcamtest
