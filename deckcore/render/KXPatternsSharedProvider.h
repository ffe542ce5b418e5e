// The ready-made fill patterns: the picture files of the "Patterns" folder of the ready-made media
// library, offered by name to code that lets the user pick a pattern fill. Nothing in the core
// asks for them; the authoring application does.
//
// A pattern's name is its path inside the folder without the extension, so a picture in a
// subfolder carries the subfolder: "Sub/Dots.png" is "Sub/Dots". Only regular files whose
// extension is exactly one of `patternExtensions` ("png"; "Dots.PNG" is not a pattern) count;
// symbolic links are neither listed nor followed into folders. The folder is walked once, on the
// first question that needs the table, and the table is kept: patterns added or removed later are
// seen after a restart. A missing or unreadable folder (or subfolder) lists nothing; a pattern file
// that is no picture is listed and gives no image.
//
// The interface keeps the system's name "KXPatternsSharedProvider"; its C++ class carries the
// suffix "Interface" because the class that implements it has that name too.
//
// Main thread only.
#pragma once

#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Class.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

class KXPatternsSharedProviderInterface {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXPatternsSharedProviderInterface() = default;

    // Every pattern name, in no particular order.
    virtual std::vector<std::string> quorPatternNames() = 0;
    // A new image read from the pattern's file; null for an unknown name or a file that cannot be
    // read as a picture.
    virtual plat::Ref<plat::PlatformImage> quorPatternForName(const std::string& name) = 0;
    // The pattern file's full path; nothing for an unknown name or no name (which does not walk
    // the folder).
    virtual std::optional<std::string> quorPatternPathForName(const std::optional<std::string>& name) = 0;
};

class KXPatternsSharedProvider : public plat::Object, public KXPatternsSharedProviderInterface {
    QUOR_OBJECT(KXPatternsSharedProvider, plat::Object)
public:
    // The process's provider over the paths provider's ready-made patterns folder; made on first
    // call and never freed.
    static KXPatternsSharedProvider* sharedPatternsProvider();
    // A provider of the ready-made patterns folder, or of `folder` when one is given (tests).
    explicit KXPatternsSharedProvider(std::optional<std::string> folder = std::nullopt);

    static std::vector<std::string> patternExtensions() { return { "png" }; }

    std::vector<std::string> quorPatternNames() override;
    plat::Ref<plat::PlatformImage> quorPatternForName(const std::string& name) override;
    std::optional<std::string> quorPatternPathForName(const std::optional<std::string>& name) override;

    // Name -> full path, built on first call.
    const std::map<std::string, std::string>& patterns();

protected:
    ~KXPatternsSharedProvider() override = default;

private:
    std::optional<std::string> folder_;
    bool folderGiven_ = false;
    std::optional<std::map<std::string, std::string>> patterns_;
};
