// The problems an import found, counted by code, by where they were found and by what they
// concern, and the report made of them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

class KXImportProblems {
public:
    struct Entry {
        int totalNumber = 0;
        std::map<std::string, int> byPoints;
        // Infos in the order they were first added, with their counts.
        std::vector<std::pair<std::string, int>> byInfo;
    };

    // Reports longer than this stop growing (the infos of a turn that would pass it are left out).
    static constexpr size_t kReportLimit = 20000;

    void addImportingProblemForCode(int code, const std::string& point, const std::optional<std::string>& info);
    const std::map<int, Entry>& problems() const { return problems_; }
    // The recovery suggestion of each code's error, each followed by a line feed.
    std::vector<std::string> problemsDescriptions() const;
    std::string reportTextWithFilename(const std::string& fileName) const;
    // Asks whether to import anyway: 1000 Continue, 1001 Cancel, 1002 Submit Request; 1000
    // without asking when there is nothing to ask about.
    int runUserConfirmationAlert() const;
    bool needToShowAlert() const { return true; }

private:
    std::map<int, Entry> problems_;
};
