/*
 * Turns a stored initializer entry into an object: the keys registered here are filled by the
 * generic loading, after which initTarget checks the named operation and runs it on the target.
 */
#include "deckcore/util/coding/EXInitializer.h"

#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

QUOR_DEFINE_CLASS(EXInitializer, "_EXInitializer", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.key<EXInitializer>("initSelector", &EXInitializer::initSelector, &EXInitializer::setInitSelector);
    c.key<EXInitializer>("arguments", &EXInitializer::arguments,
        [](EXInitializer& self, const plat::Array& a) { self.setArguments(a); });
})

void EXInitializer::setInitSelector(const plat::Value& name)
{
    if (!name.isNull() && !name.isString()) plat::raiseWrongKind(name, "string");
    // An empty name gives a null selector, with which initTarget hands the target back unchanged.
    initSelector_ = name.asString().empty() ? plat::Sel() : plat::Sel(name.asString());
}

plat::Ref<plat::Object> EXInitializer::initTarget(plat::Object* target) const
{
    if (!target) return {};
    if (initSelector_.isNull()) return plat::Ref<plat::Object>(target);
    const std::string& name = initSelector_.name();
    // Checked before the method look-up, since the name comes from stored data and could otherwise
    // run any method of the class; names allowed for a superclass count too.
    if (!EXIsExtraInitializerAllowed(target->isa(), name)) {
        plat::log(
            plat::format("Stored initializer \"%@\" is not allowed for class %@.", { name, target->className() }));
        return {};
    }
    const plat::Class::Method* method = target->isa().method(initSelector_);
    // Three arguments are refused even for a method that takes three.
    if (!method || arguments_.size() > 2 || method->signature.argumentCount != arguments_.size()) {
        plat::log(plat::format("Stored initializer \"%@\" of class %@ cannot run with %d arguments.",
            { name, target->className(), arguments_.size() }));
        return {};
    }
    // The caller loads the remaining keys into this answer, which may be another object than the
    // target.
    plat::Value answer = method->imp(*target, arguments_);
    return plat::Ref<plat::Object>(answer.asObject());
}
