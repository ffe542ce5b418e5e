// A stored initializer: the "EXInitializer" entry of a stored dictionary names an initialising
// operation and up to two arguments that make the object before its other keys load.
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/runtime/Sel.h"

class EXInitializer : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(EXInitializer, plat::Object)
public:
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override
    {
        return { "initSelector", "arguments" };
    }

    // The getter answers nothing, as the stored name is only ever read.
    plat::Value initSelector() const { return {}; }
    void setInitSelector(const plat::Value& name);
    const plat::Array& arguments() const { return arguments_; }
    void setArguments(const plat::Array& arguments) { arguments_ = arguments; }

    // Initialises `target`: without an operation the target stays as made; with one, the
    // operation runs with the stored arguments and its answer is the object. An operation that
    // the target's class does not allow for stored files, a wrong argument count or a failing
    // operation answer null.
    plat::Ref<plat::Object> initTarget(plat::Object* target) const;

private:
    plat::Sel initSelector_;
    plat::Array arguments_;
};
