// How the delegates of the import turn each value the record parser reports into a call of a
// handler found by name. A handler's name says which values it takes:
//   "processFirstParentAppearance_<parent>_WithParser:value:forName:parameters:" and
//   "processFirstParentAppearanceWithParser:value:forName:parentName:parameters:" the first value
//   of a parent after another parent's;
//   "processByParent_<parent>_WithParser:value:forName:parameters:" every value of the parent;
//   "processBy_<parent>_<field>_WithParser:value:parameters:" that one field.
// A delegate class lists its handlers once in a table; a name not in it is skipped.
#pragma once

#include "deckcore/legacy/KXOldFormatParser.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

struct KXOldFormatHandlerCall {
    KXOldFormatParser& parser;
    const plat::Value& value;
    const std::string& name;
    const std::string& parentName;
    const plat::Value& parameters;
};

template <class Target> class KXOldFormatHandlers {
public:
    using Handler = void (Target::*)(const KXOldFormatHandlerCall&);

    KXOldFormatHandlers(std::initializer_list<std::pair<const std::string, Handler>> handlers)
        : handlers_(handlers)
    {
    }
    // A table joined from lists; a name given twice keeps its first handler.
    explicit KXOldFormatHandlers(const std::vector<std::pair<std::string, Handler>>& handlers)
        : handlers_(handlers.begin(), handlers.end())
    {
    }

    Handler find(const std::string& name) const
    {
        auto found = handlers_.find(name);
        return found == handlers_.end() ? nullptr : found->second;
    }

    // The handlers one parent and field reach, looked up once.
    struct Resolved {
        Handler firstOfParent = nullptr;
        Handler firstOfAny = nullptr;
        Handler byParent = nullptr;
        Handler byField = nullptr;
    };
    using Cache = std::unordered_map<std::string, Resolved>;

    Resolved resolve(const std::string& parentName, const std::string& name) const
    {
        return { find("processFirstParentAppearance_" + parentName + "_WithParser:value:forName:parameters:"),
            find("processFirstParentAppearanceWithParser:value:forName:parentName:parameters:"),
            find("processByParent_" + parentName + "_WithParser:value:forName:parameters:"),
            find("processBy_" + parentName + "_" + name + "_WithParser:value:parameters:") };
    }

    // The full rule: the first-appearance handlers when the parent differs from the one of the
    // previous value (`rememberedParent`, kept by the delegate for one parse), then the parent's
    // handler, then the field's. `cache` keeps what each parent and field resolved to.
    void dispatch(Target& target, std::string& rememberedParent, Cache& cache, const KXOldFormatHandlerCall& call) const
    {
        std::string key;
        key.reserve(call.parentName.size() + call.name.size() + 1);
        key.append(call.parentName).push_back('\x1f');
        key.append(call.name);
        auto found = cache.find(key);
        if (found == cache.end()) found = cache.emplace(std::move(key), resolve(call.parentName, call.name)).first;
        const Resolved handlers = found->second;
        if (call.parentName != rememberedParent) {
            rememberedParent = call.parentName;
            if (handlers.firstOfParent) (target.*handlers.firstOfParent)(call);
            if (handlers.firstOfAny) (target.*handlers.firstOfAny)(call);
        }
        if (handlers.byParent) (target.*handlers.byParent)(call);
        if (handlers.byField) (target.*handlers.byField)(call);
    }

    // The field's handler alone (the validation's rule).
    void dispatchByParentAndField(Target& target, const KXOldFormatHandlerCall& call) const
    {
        call_(target, "processBy_" + call.parentName + "_" + call.name + "_WithParser:value:parameters:", call);
    }

private:
    void call_(Target& target, const std::string& name, const KXOldFormatHandlerCall& call) const
    {
        if (Handler handler = find(name)) (target.*handler)(call);
    }

    std::unordered_map<std::string, Handler> handlers_;
};

// A delegate that hands every simple value to its handlers by the full rule. The parent of the
// previous value is remembered for one parse: a parse that ended early (a cancel) leaves no
// parent behind for the next one, which would skip its first record's first-appearance handlers.
template <class Target> class KXOldFormatDispatchingDelegate : public KXOldFormatParserDelegate {
public:
    void oldFormatParserDidStartParsingWithTypesTree(
        KXOldFormatParser&, const plat::Value&, const std::string&) override
    {
        rememberedParent_.clear();
    }
    void oldFormatParserDidDeriveSimpleValue(KXOldFormatParser& parser, const plat::Value& value,
        const std::string& name, const std::string& parentName, const plat::Value& parameters) override
    {
        if (!shouldDispatch()) return;
        Target::handlers().dispatch(
            static_cast<Target&>(*this), rememberedParent_, resolved_, { parser, value, name, parentName, parameters });
    }

protected:
    // Whether values reach the handlers (the document stops once the import is cancelled).
    virtual bool shouldDispatch() const { return true; }

private:
    std::string rememberedParent_;
    typename KXOldFormatHandlers<Target>::Cache resolved_;
};
