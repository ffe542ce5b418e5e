// For the scope of the object, the core library reads its resources (templates, tables, face
// images, designs, strings: everything DeckcoreID finds) from another folder: a copy of the core's
// resources without some of them and with others added. Tests use it to hide a template or a set
// of face images, or to put a table of their own in place of the shipped one.
//
//   CoreResourceOverride resources({ "VisualSquareButton", "RB_*" },
//       { { "KXSystemTextFieldBorders.plist", "<?xml ...>" } });
//   ...                                    // the core sees neither, and the test's table
//   // the core's own resources again after the scope
//
// The copy is a temporary folder of links to the core's resource files (so it costs nothing to
// make); a hidden name matches a file by its full name or its name without extension, and a name
// ending in "*" matches by prefix. Caches that a component keeps of resources it read before the
// scope are the component's own: read what is hidden only inside the scope. Main thread only;
// scopes nest (a nested scope copies what the outer one shows, and each restores what was in
// force before it).
#pragma once

#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/Bundle.h"
#include "tests/support/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

class CoreResourceOverride {
public:
    // `hidden`: names left out of the copy; `added`: files written into it (file name → bytes),
    // replacing a file of the same name.
    explicit CoreResourceOverride(
        const std::vector<std::string>& hidden, const std::map<std::string, std::string>& added = {})
        : folder_("quor-core-resources")
    {
        namespace fs = std::filesystem;
        const fs::path resources = folder_.path / "Resources";
        std::error_code error;
        fs::create_directories(resources, error);
        if (plat::Bundle* own = DeckcoreID::bundle()) {
            originalResourcePath_ = own->resourcePath();
            for (const auto& entry : fs::directory_iterator(originalResourcePath_, error)) {
                if (isHidden(entry.path().filename().string(), hidden)) continue;
                fs::create_symlink(entry.path(), resources / entry.path().filename(), error);
            }
        }
        for (const auto& [name, bytes] : added) {
            fs::remove(resources / name, error);
            std::ofstream(resources / name, std::ios::binary) << bytes;
        }
        previous_ = EXBundleIDOperations::setBundleOverrideForAnchor(
            DeckcoreID::anchor(), plat::Bundle::bundleWithPath(folder_.path.string()));
    }

    ~CoreResourceOverride() { EXBundleIDOperations::setBundleOverrideForAnchor(DeckcoreID::anchor(), previous_.get()); }

    CoreResourceOverride(const CoreResourceOverride&) = delete;
    CoreResourceOverride& operator=(const CoreResourceOverride&) = delete;

    // The folder the core reads its resources from during the scope, and the one it read before.
    std::filesystem::path resourceFolder() const { return folder_.path / "Resources"; }
    const std::string& originalResourcePath() const { return originalResourcePath_; }

private:
    static bool isHidden(const std::string& fileName, const std::vector<std::string>& hidden)
    {
        const std::string stem = std::filesystem::path(fileName).stem().string();
        for (const std::string& name : hidden) {
            if (!name.empty() && name.back() == '*') {
                if (fileName.compare(0, name.size() - 1, name, 0, name.size() - 1) == 0) return true;
            } else if (fileName == name || stem == name) {
                return true;
            }
        }
        return false;
    }

    testsupport::TemporaryFolder folder_;
    std::string originalResourcePath_;
    plat::Ref<plat::Bundle> previous_;
};
