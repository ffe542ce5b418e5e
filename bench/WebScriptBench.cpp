// Stack scripts calling an object: 10,000 calls of `$_<uid>.hasMethod('x')` on a card, in one
// script evaluated through the document's script controller (the start-up function, the globals
// the controller publishes, our operations behind the lookups), against the same loop evaluated
// on a bare JavaScriptCore context whose global of the same name is an instance of a bare class
// with a `hasMethod` of a few lines. The results of both are compared first. A third run looks
// the method up once and calls it 10,000 times through the controller, to tell the cost of a
// lookup from the cost of a call.
#include "RatioReporter.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/scripting/KXJavaScriptController.h"
#include "platform/runtime/AutoreleasePool.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <jsc/jsc.h>
#include <string>

namespace {

constexpr int kCalls = 10000;

// The loop both sides run: its value is the last call's answer.
std::string loopScript(const std::string& name)
{
    return "var answer; for (var i = 0; i < " + std::to_string(kCalls) + "; i++) answer = " + name
        + ".hasMethod('x'); answer";
}

// The same calls with the method looked up once.
std::string callsOnlyScript(const std::string& name)
{
    return "var answer, f = " + name + ".hasMethod; for (var i = 0; i < " + std::to_string(kCalls)
        + "; i++) answer = f('x'); answer";
}

// The controller of a document that shows scripts one card.
struct ThroughController : KXScriptControllerDataSource {
    ThroughController()
    {
        KXJavaScriptController::setMainHTMLPathOverride(QUOR_SOURCE_DIR "/deckcore/resources/JavaScriptMainFile.html");
        card = KXUserObject::defaultObject<KXCard>();
        controller = KXJavaScriptController::make();
        controller->setDataSource(this);
        script = loopScript(card->quorScriptName());
        callsOnly = callsOnlyScript(card->quorScriptName());
    }
    ~ThroughController() override
    {
        controller->setDataSource(nullptr);
        KXJavaScriptController::setMainHTMLPathOverride({});
    }
    std::vector<plat::Ref<plat::Object>> scriptControllerAllScriptObjects(KXJavaScriptController*) override
    {
        return { plat::Ref<plat::Object>(card.get()) };
    }
    plat::Value run() { return controller->evaluateScript(script); }
    plat::Value runCallsOnly() { return controller->evaluateScript(callsOnly); }

    plat::Ref<KXCard> card;
    plat::Ref<KXJavaScriptController> controller;
    std::string script, callsOnly;
};

// A bare class whose `hasMethod` answers whether its one argument names one of its two methods.
struct Bare {
    static gboolean hasMethod(gpointer, JSCValue* name)
    {
        if (!jsc_value_is_string(name)) return FALSE;
        char* text = jsc_value_to_string(name);
        gboolean has = std::strcmp(text, "hasMethod") == 0 || std::strcmp(text, "toString") == 0;
        g_free(text);
        return has;
    }

    explicit Bare(const std::string& name)
    {
        context = jsc_context_new();
        JSCClass* cls = jsc_context_register_class(context, "Bare", nullptr, nullptr, nullptr);
        jsc_class_add_method(
            cls, "hasMethod", G_CALLBACK(hasMethod), nullptr, nullptr, G_TYPE_BOOLEAN, 1, JSC_TYPE_VALUE);
        JSCValue* instance = jsc_value_new_object(context, this, cls);
        jsc_context_set_value(context, name.c_str(), instance);
        g_object_unref(instance);
        script = loopScript(name);
    }
    ~Bare() { g_object_unref(context); }
    // true, false, or -1 when the loop's value is no boolean.
    int run()
    {
        JSCValue* value = jsc_context_evaluate(context, script.c_str(), -1);
        int answer = jsc_value_is_boolean(value) ? jsc_value_to_boolean(value) : -1;
        g_object_unref(value);
        return answer;
    }

    JSCContext* context = nullptr;
    std::string script;
};

ThroughController& throughController()
{
    static ThroughController* shared = new ThroughController();
    return *shared;
}

Bare& bare()
{
    static Bare* shared = new Bare(throughController().card->quorScriptName());
    return *shared;
}

void BM_HasMethodThroughTheController(benchmark::State& state)
{
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        benchmark::DoNotOptimize(throughController().run());
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_HasMethodLookedUpOnceThroughTheController(benchmark::State& state)
{
    for (auto _ : state) {
        plat::AutoreleasePool pool;
        benchmark::DoNotOptimize(throughController().runCallsOnly());
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_HasMethodOnABareClass(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(bare().run());
    state.SetItemsProcessed(state.iterations() * kCalls);
}

} // namespace

int main(int argc, char** argv)
{
    {
        plat::AutoreleasePool pool;
        const plat::Value ours = throughController().run();
        const int theirs = bare().run();
        const plat::Value callsOnly = throughController().runCallsOnly();
        if (!ours.isBool() || theirs < 0 || ours.asBool() != bool(theirs) || !(callsOnly == ours)) {
            std::fprintf(stderr, "the controller answered %s, the bare class %d: not timed\n",
                ours.description().c_str(), theirs);
            return 1;
        }
    }
    benchmark::RegisterBenchmark("HasMethodThroughTheController", BM_HasMethodThroughTheController)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        "HasMethodLookedUpOnceThroughTheController", BM_HasMethodLookedUpOnceThroughTheController)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("HasMethodOnABareClass", BM_HasMethodOnABareClass)->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    if (!bench::runRepeated(argc, argv, reporter, 5)) return 1;
    reporter.printRatio("HasMethodThroughTheController / HasMethodOnABareClass", "HasMethodThroughTheController",
        "HasMethodOnABareClass", 1.5);
    reporter.printRatio("HasMethodLookedUpOnceThroughTheController / HasMethodOnABareClass",
        "HasMethodLookedUpOnceThroughTheController", "HasMethodOnABareClass", 1.5);
    std::printf("peak resident set: %ld KiB\n", bench::peakResidentKiB());
    return 0;
}
