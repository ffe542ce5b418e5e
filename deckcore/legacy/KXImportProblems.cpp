/*
 * Tallies import problems and turns the tallies into alert texts and a plain-text report. Adding a
 * problem fills one map that the other methods only read; the map is ordered by code, so each pass
 * over it gives a code the same number. The report is built in layers: a summary, then each code's
 * places followed by a marker, then the infos written in at the markers. The confirmation hands
 * the suggestions to the import services and returns their answer.
 */
#include "deckcore/legacy/KXImportProblems.h"

#include "deckcore/legacy/KXOldFormatImportServices.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/system/DeckcoreID.h"

namespace {

std::optional<std::string> recoverySuggestion(int code)
{
    return KXError::errorWithKXCode(code)->localizedRecoverySuggestion();
}

std::string alertText(const std::string& key) { return DeckcoreID::localizedStringFromTable(key, "Alerts"); }

std::string marker(size_t j) { return "[#" + std::to_string(j) + "#]"; }

void replaceFirst(std::string& text, const std::string& what, const std::string& with)
{
    const size_t at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
}

} // namespace

void KXImportProblems::addImportingProblemForCode(
    int code, const std::string& point, const std::optional<std::string>& info)
{
    // A new code starts from a zeroed entry. A problem without info still counts in the total and
    // its point, so the info counts may add up to less than the total.
    Entry& entry = problems_[code];
    ++entry.totalNumber;
    ++entry.byPoints[point];
    if (!info) return;
    for (auto& [text, count] : entry.byInfo)
        if (text == *info) {
            ++count;
            return;
        }
    entry.byInfo.emplace_back(*info, 1);
}

std::vector<std::string> KXImportProblems::problemsDescriptions() const
{
    std::vector<std::string> descriptions;
    // Codes whose error has no suggestion are left out, so the list can be empty although problems
    // were recorded.
    for (const auto& [code, entry] : problems_)
        if (std::optional<std::string> suggestion = recoverySuggestion(code))
            descriptions.push_back(*suggestion + "\n");
    return descriptions;
}

std::string KXImportProblems::reportTextWithFilename(const std::string& fileName) const
{
    std::string text = alertText("Importing Problems Header") + fileName + "\n";
    if (problems_.empty()) return text + "\n";

    size_t j = 1;
    for (const auto& [code, entry] : problems_) {
        text += alertText("Importing Problems Item Header");
        text += std::to_string(j++) + ". (" + std::to_string(entry.totalNumber) + ")\n";
        text += recoverySuggestion(code).value_or("") + "\n";
    }
    text += "\n";

    j = 1;
    size_t mostInfos = 0;
    for (const auto& [code, entry] : problems_) {
        text += std::to_string(j) + ". (" + std::to_string(entry.totalNumber) + ")\n";
        size_t n = 0;
        for (const auto& [point, count] : entry.byPoints)
            text += point + ":" + std::to_string(count) + (++n == entry.byPoints.size() ? "\n" : ", ");
        // The marker, "[#2#]" for the second code, holds the place where that code's infos are
        // inserted later.
        text += marker(j++);
        mostInfos = std::max(mostInfos, entry.byInfo.size());
    }

    // The infos, one turn for each place in the codes' info lists: each code's line grows by one
    // info a turn, until the report reaches its limit.
    for (size_t i = 0; i <= mostInfos; ++i) {
        const std::string copy = text;
        j = 0;
        for (const auto& [code, entry] : problems_) {
            ++j;
            if (entry.byInfo.size() > i && text.size() <= kReportLimit) {
                const auto& [info, count] = entry.byInfo[i];
                const bool last = i + 1 == entry.byInfo.size();
                // With infos a (twice) and b (once), the first turn makes "[#1#]" into "a:2,
                // [#1#]" and the second makes that "a:2, b:1" and a line feed, which uses up the
                // marker.
                replaceFirst(text, marker(j), info + ":" + std::to_string(count) + (last ? "\n" : ", " + marker(j)));
            } else {
                if (text.size() > kReportLimit) text = copy;
                // A code without infos loses its marker here in the first turn.
                replaceFirst(text, marker(j), "");
            }
        }
    }
    return text;
}

int KXImportProblems::runUserConfirmationAlert() const
{
    std::vector<std::string> descriptions = problemsDescriptions();
    if (descriptions.empty() || !needToShowAlert()) return 1000;
    plat::Ref<KXError> question = KXError::errorWithKXCode(20000);
    return KXOldFormatImportServices::shared().confirmImport(
        question->localizedDescription(), question->localizedRecoverySuggestion().value_or(""), descriptions);
}
