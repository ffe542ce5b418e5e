// Building a queue's groups: the set-aside kinds, validity, and the order of the rest.
#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionGroup.h"
#include "deckcore/actions/KXActionQueue.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXLaunchActionAttributes.h"
#include "deckcore/util/collections/KXOrientedGraph.h"
#include "deckcore/util/collections/NSDictionary+KXExtensions.h"
#include "deckcore/util/system/DeckcoreID.h"

#include <cstdio>
#include <unordered_map>
#include <utility>

namespace {

const plat::Value* overriddenOrder = nullptr;
// Changes with every override, so that answers cached for other rules are not used.
uint64_t rulesGeneration = 0;

// The kinds the queue sets aside, looked up by name once (a build without one of them has
// none of its actions either): every action of every run is tested against each.
struct SetAsideKinds {
    const plat::Class* changeCard = plat::Class::named("KXChangeCardAction");
    const plat::Class* playSound = plat::Class::named("KXPlaySoundAction");
    const plat::Class* googleEarth = plat::Class::named("KXGoogleEarthAction");
    const plat::Class* openLocation = plat::Class::named("KXOpenLocationAction");
    const plat::Class* quit = plat::Class::named("KXQuitAction");
};
const SetAsideKinds& kinds()
{
    static const SetAsideKinds known;
    return known;
}
bool isKind(const KXAction* action, const plat::Class* kind) { return kind && action->isKindOf(*kind); }

// The map placemark and open-location actions that close the player once their launch is done.
bool isGoogleEarthQuit(const KXAction* action)
{
    if (!isKind(action, kinds().googleEarth)) return false;
    const auto* earth = dynamic_cast<const KXGoogleEarthActionAttributes*>(action);
    return earth && earth->quitAfterLaunch();
}

bool isOpenLocationQuit(const KXAction* action)
{
    if (!isKind(action, kinds().openLocation)) return false;
    const auto* location = dynamic_cast<const KXOpenLocationActionAttributes*>(action);
    return location && location->quitAfterLaunch();
}

// The class chain's names, from the action's class up to "KXAction".
const std::vector<std::string>& typeChainOfClass(const plat::Class& cls)
{
    // One chain per class for the life of the process: the lookup runs for every pair of
    // actions of every run.
    static std::unordered_map<const plat::Class*, std::vector<std::string>> chains; // answers stay put
    if (auto it = chains.find(&cls); it != chains.end()) return it->second;
    std::vector<std::string> chain;
    const plat::Class& base = KXAction::classObject();
    for (const plat::Class* c = &cls; c; c = c->superclass()) {
        chain.push_back(c->name());
        if (c == &base) break;
    }
    return chains.emplace(&cls, std::move(chain)).first->second;
}

// The rule for the pair of classes, and whether it was found written the other way round.
const plat::Dictionary* searchOrder(const plat::Class& source, const plat::Class& destination, bool& reversed)
{
    reversed = false;
    const plat::Value& stored = KXActionQueue::actionsOrderDictionary();
    if (!stored.isDictionary() || stored.asDictionary().empty()) return nullptr;
    const plat::Dictionary& rules = stored.asDictionary();
    const std::vector<std::string>& sources = typeChainOfClass(source);
    const std::vector<std::string>& destinations = typeChainOfClass(destination);
    auto entry = [&](const std::string& first, const std::string& second) -> const plat::Dictionary* {
        const plat::Value* row = rules.find(first);
        if (!row || !row->isDictionary()) return nullptr;
        const plat::Value* cell = row->asDictionary().find(second);
        return cell && cell->isDictionary() ? &cell->asDictionary() : nullptr;
    };
    // The most specific pair first: by rising sum of the two positions, then by the source's.
    const size_t ns = sources.size(), nd = destinations.size();
    for (size_t d = 0; d + 1 < ns + nd; ++d)
        for (size_t j = 0; j <= d && j < ns; ++j) {
            size_t k = d - j;
            if (k >= nd) continue;
            if (const plat::Dictionary* found = entry(sources[j], destinations[k])) return found;
            if (const plat::Dictionary* found = entry(destinations[k], sources[j])) {
                reversed = true;
                return found;
            }
        }
    return nullptr;
}

struct ClassPairHash {
    size_t operator()(const std::pair<const plat::Class*, const plat::Class*>& p) const
    {
        return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
    }
};

// The search walks both class chains for every pair of actions of every run; its answer only
// depends on the two classes and the rules, so it is kept per pair of classes.
const plat::Dictionary* findOrder(const KXAction* source, const KXAction* destination, bool& reversed)
{
    reversed = false;
    if (!source || !destination) return nullptr;
    struct Found {
        const plat::Dictionary* rule;
        bool reversed;
    };
    static std::unordered_map<std::pair<const plat::Class*, const plat::Class*>, Found, ClassPairHash> found;
    static uint64_t foundGeneration = 0;
    if (foundGeneration != rulesGeneration) {
        found.clear();
        foundGeneration = rulesGeneration;
    }
    auto key = std::make_pair(&source->isa(), &destination->isa());
    if (auto it = found.find(key); it != found.end()) {
        reversed = it->second.reversed;
        return it->second.rule;
    }
    const plat::Dictionary* rule = searchOrder(source->isa(), destination->isa(), reversed);
    found.emplace(key, Found { rule, reversed });
    return rule;
}

bool flag(const plat::Dictionary& rule, const char* key)
{
    const plat::Value* value = rule.find(key);
    return value && value->asBool();
}

} // namespace

bool KXActionQueueQuitsPlayer(const KXAction* action)
{
    return action && (isGoogleEarthQuit(action) || isOpenLocationQuit(action) || isKind(action, kinds().quit));
}

void KXActionQueue::buildGroups(plat::Object* callingObject)
{
    if (!actor_ || !actionEvent_) return;
    plat::Ref<KXAction> changeCard, sound, mapQuit, locationQuit, quit;
    auto graph = plat::make<KXOrientedGraph>();
    for (const auto& action : actor_->quorActionsForEvent(actionEvent_.get())) {
        if (isKind(action.get(), kinds().changeCard))
            changeCard = action;
        else if (isKind(action.get(), kinds().playSound))
            sound = action;
        else if (isGoogleEarthQuit(action.get()))
            mapQuit = action;
        else if (isOpenLocationQuit(action.get()))
            locationQuit = action;
        else if (isKind(action.get(), kinds().quit))
            quit = action;
        else if (!action->isValid() && !action->isAbleToStartInInvalidState())
            continue;
        else
            graph->addVertex(KXGraphVertex::vertexWithRepresentedObject(action.get()).get());
    }

    const std::vector<plat::Ref<KXGraphVertex>>& vertices = graph->mutableVertices();
    if (vertices.size() >= 2)
        for (size_t i = 0; i < vertices.size(); ++i)
            for (size_t j = i + 1; j < vertices.size(); ++j) {
                auto* source = static_cast<KXAction*>(vertices[i]->representedObject());
                auto* destination = static_cast<KXAction*>(vertices[j]->representedObject());
                bool reversed = false;
                const plat::Dictionary* rule = findOrder(source, destination, reversed);
                if (!rule || !flag(*rule, "synchronous")) continue;
                // A rule found the other way round speaks for the destination: its priority
                // is inverted for the source.
                bool sourceFirst = flag(*rule, "hasHigherPriority") != reversed;
                if (sourceFirst)
                    graph->connectVertexToVertex(vertices[i].get(), vertices[j].get());
                else
                    graph->connectVertexToVertex(vertices[j].get(), vertices[i].get());
            }

    if (sound) addSynchronousGroupWithAction(sound.get(), callingObject);
    if (!vertices.empty()) {
        auto ordered = KXActionGroup::initWithCallingObject(callingObject);
        ordered->setSynchronous(true);
        for (const auto& object : graph->topologicalSort()) ordered->addSubAction(static_cast<KXAction*>(object.get()));
        if (!ordered->subActions().empty()) addActionGroup(ordered.get());
    }
    if (changeCard) addSynchronousGroupWithAction(changeCard.get(), callingObject);
    if (KXAction* last = mapQuit ? mapQuit.get() : locationQuit ? locationQuit.get() : quit.get())
        addSynchronousGroupWithAction(last, callingObject);
}

void KXActionQueue::addSynchronousGroupWithAction(KXAction* action, plat::Object* callingObject)
{
    // The set-aside kinds never run invalid, whatever they say of starting so.
    if (!action || !action->isValid()) return;
    auto group = KXActionGroup::initWithCallingObject(callingObject);
    group->setSynchronous(!isKind(action, kinds().playSound));
    group->addSubActions({ plat::Ref<KXAction>(action) });
    if (!group->subActions().empty()) addActionGroup(group.get());
}

plat::Value KXActionQueue::orderForSourceActionDestinationAction(const KXAction* source, const KXAction* destination)
{
    bool reversed = false;
    const plat::Dictionary* rule = findOrder(source, destination, reversed);
    if (!rule) return plat::Value();
    plat::Dictionary answer = *rule;
    if (reversed && flag(*rule, "synchronous")) answer.set("hasHigherPriority", !flag(*rule, "hasHigherPriority"));
    return plat::Value(std::move(answer));
}

std::vector<std::string> KXActionQueue::allTypesForAction(const KXAction* action)
{
    if (!action) return {};
    return typeChainOfClass(action->isa());
}

const plat::Value& KXActionQueue::actionsOrderDictionary()
{
    if (overriddenOrder) return *overriddenOrder;
    static const plat::Value rules = [] {
        std::optional<plat::Dictionary> read = extraDictionaryNamedInBundle("ActionsOrder", DeckcoreID::bundle());
        if (!read) std::fprintf(stderr, "KXActionQueue: no readable \"ActionsOrder\"; actions run unordered\n");
        return plat::Value(read.value_or(plat::Dictionary()));
    }();
    return rules;
}

KXActionQueue::ScopedActionsOrder::ScopedActionsOrder(plat::Dictionary rules)
    : previous_(overriddenOrder)
    , rules_(plat::Value(std::move(rules)))
{
    overriddenOrder = &rules_;
    ++rulesGeneration;
}

KXActionQueue::ScopedActionsOrder::~ScopedActionsOrder()
{
    overriddenOrder = previous_;
    ++rulesGeneration;
}
