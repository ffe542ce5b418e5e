/*
 * Names an undo step and records the naming as an undo action of its own. Undoing or redoing that
 * action comes back through the class entry added at load time into the same function, which
 * registers the naming again for the opposite direction.
 */
#include "deckcore/util/undo/NSUndoManager+MultipleActionsName.h"

namespace {

const plat::Sel& setMultipleActionsNameSelector()
{
    static const plat::Sel sel("setMultipleActionsName:");
    return sel;
}

// Reached by name when a step named this way is undone or redone.
[[maybe_unused]] const bool kRegistered = [] {
    auto& cls = const_cast<plat::Class&>(plat::UndoManager::classObject());
    // Added only if absent, so an entry already present under this selector is kept.
    cls.addMethodIfAbsent(setMultipleActionsNameSelector(), plat::MethodSignature { "", 1, false },
        [](plat::Object& self, std::span<const plat::Value> args) -> plat::Value {
            if (!args.empty() && args[0].isString())
                setMultipleActionsName(static_cast<plat::UndoManager*>(&self), args[0].asString());
            return {};
        });
    return true;
}();

} // namespace

bool isMultipleActionsNameEnabled(plat::UndoManager* undoManager)
{
    static const plat::Sel query("isMultipleActionsNameEnabled");
    if (!undoManager) return false;
    if (!undoManager->respondsToSelector(query)) return true;
    plat::Value answer = undoManager->perform(query);
    // Only an explicit false switches naming off; an answer that is not a boolean counts as
    // enabled.
    return !answer.isBool() || answer.asBool();
}

void setMultipleActionsName(plat::UndoManager* undoManager, const std::string& name)
{
    if (!undoManager) return;
    if (isMultipleActionsNameEnabled(undoManager))
        undoManager->registerUndoWithTargetSelectorObject(
            undoManager, setMultipleActionsNameSelector(), plat::Value(name));
    undoManager->setActionName(name);
}
