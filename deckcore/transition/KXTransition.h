// A visual transition: a name, a duration in seconds. Placeholder for the shared headers of the
// action engine; its double (names, storing) replaces this file.
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXObject.h"

#include <string>

class KXTransition : public KXObject, public EXKeyValueCoding {
    QUOR_OBJECT(KXTransition, KXObject)
public:
    KXTransition() = default;
    static plat::Ref<KXTransition> transitionWithName(const std::string& name);

    const std::string& transitionName() const { return name_; }
    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }
    // "No Transition": the card changes at once.
    bool isFastestTransition() const { return name_ == "No Transition"; }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override { return {}; }

protected:
    ~KXTransition() override = default;

private:
    std::string name_ = "No Transition";
    double duration_ = 0;
};
