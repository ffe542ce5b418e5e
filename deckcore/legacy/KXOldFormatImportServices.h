// What the import asks of the floors above it: finding a file an old stack names, the question
// about import problems, and the report channel. The document and the application fill these in
// when they load; until then the import finds files as given and asks nothing (answering
// "Continue"), which is also what tests and fuzzing want.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct KXOldFormatImportServices {
    // The file at `path`, looked for as the player looks for moved files (with `base`, the folder
    // of the old stack); nothing when it is not found.
    std::function<std::optional<std::string>(const std::string& path, const std::string& base)> findFile;
    // Asks about the problems: the message, the informative text, the problems' texts; answers
    // 1000 (Continue), 1001 (Cancel) or 1002 (Submit Request).
    std::function<int(
        const std::string& message, const std::string& informative, const std::vector<std::string>& problems)>
        confirmImport;
    // Hands a report to the report channel.
    std::function<void(const std::string& report)> submitReport;
    // Whether a font of that family is available at that size (by default: fontconfig has it, or
    // binds it to a face of the same metrics).
    std::function<bool(const std::string& family, double size)> isFontAvailable;

    static KXOldFormatImportServices& shared();
};
