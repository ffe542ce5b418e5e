#include "deckcore/transition/KXTransition.h"

QUOR_DEFINE_CLASS(KXTransition, "KXTransition", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXTransition(); });
    c.adopt(EXKeyValueCoding::protocol());
})

plat::Ref<KXTransition> KXTransition::transitionWithName(const std::string& name)
{
    auto transition = plat::make<KXTransition>();
    transition->name_ = name;
    return transition;
}
