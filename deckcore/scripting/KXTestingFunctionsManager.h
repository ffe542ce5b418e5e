// The quiz answers of one stack: one answer per card (the object whose action recorded it, whether
// it was right, when), the user's name, and the results file "KX.Test.Results.txt" they are
// appended to when the player leaves the stack.
//
// The results file lies beside the stack file, or beside the application when the stack lies
// inside the application's bundle; a document never saved writes nothing. It is text in UTF-16
// with a byte-order mark, one line per answered card, fields separated by tabs:
//
//   stack  user  date (full style)  time (full style)  card  object  answer (1 or 0)  answers
//
// Tabs, line feeds and carriage returns in the names are written as spaces, so that every line
// keeps its eight fields. An existing file is read as text (UTF-16 with a byte-order mark, or
// UTF-8); one that cannot be read as text (other bytes, not a regular file, over 64 MiB) is left
// untouched and the write-failure alert shown: its earlier results are never lost.
//
// Main thread only.
#pragma once

#include "deckcore/model/KXTestingFunctions.h"
#include "platform/runtime/Class.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class KXStack;
class KXUID;

inline constexpr const char* KXTestResultsFileName = "KX.Test.Results.txt";

class KXTestingFunctionsManager : public plat::Object, public KXTestingFunctions {
    QUOR_OBJECT(KXTestingFunctionsManager, plat::Object)
public:
    struct Answer {
        plat::Ref<KXUID> objectUID;
        bool correct = false;
        double date = 0; // seconds since 1970
    };

    KXTestingFunctionsManager() = default;
    // A manager of `stack`, which it does not keep (the stack owns its manager).
    static plat::Ref<KXTestingFunctionsManager> initWithStack(KXStack* stack);
    // The stack's own manager, made on first request and kept as long as the stack.
    static KXTestingFunctionsManager* managerOfStack(KXStack* stack);

    KXStack* stack() const { return stack_; }

    void recordCorrectAnswerForObjectWithUIDCardUID(KXUID* object, KXUID* card) override;
    void recordIncorrectAnswerForObjectWithUIDCardUID(KXUID* object, KXUID* card) override;
    std::string userName() const override { return userName_; }
    void setUserName(const std::string& name) override;
    size_t numberOfCorrectAnswers() const override;
    size_t numberOfAnswers() const override { return answers_.size(); }
    void storeTestingInformation() override;
    void resetTestingInformation() override;

    // Card UID (text form) → its answer.
    const std::map<std::string, Answer>& cardUIDsToAnswersMap() const { return answers_; }
    // The lines stored for the answers, in the stack's card order (UTF-8); empty without answers.
    std::string stringForStoring() const;
    // The results file the answers go to; empty when the document has no file.
    std::string resultsFilePath() const;

    // The interface's object: the stack (other interfaces asked of the manager are the stack's).
    plat::Object* quorObject() override;

    // The clock of recorded answers (seconds since 1970); the system's when empty.
    static void setClockForTesting(std::function<double()> clock);

private:
    void recordAnswer(KXUID* object, KXUID* card, bool correct);
    // Shows the write-failure alert for `errorCode` (errno of the failure; ENOSPC and EDQUOT are
    // out of space).
    void showWriteFailure(int errorCode) const;

    KXStack* stack_ = nullptr; // not kept: the stack owns its manager
    std::string userName_;
    std::map<std::string, Answer> answers_;
};

// The results file's text, apart from the file: what the manager and the fuzz target share.
namespace kxtestresults {

inline constexpr size_t MaximumFileBytes = 64u << 20;

// The text of a results file's bytes: UTF-16 with a byte-order mark (either order), UTF-8 with or
// without one, or empty bytes. None for anything else (odd lengths, unpaired surrogates, bytes
// that are not UTF-8, more than MaximumFileBytes).
std::optional<std::u16string> decodeText(std::string_view bytes);
// The bytes written: a byte-order mark and the text in UTF-16, little-endian.
std::string encodeText(std::u16string_view text);
// The bytes of `existing` with `lines` (UTF-8) appended; none when `existing` cannot be read as
// text or `lines` is not UTF-8.
std::optional<std::string> appending(std::string_view existing, std::string_view lines);
// A name as a field: tabs, line feeds and carriage returns become spaces.
std::string fieldText(std::string_view name);

} // namespace kxtestresults
