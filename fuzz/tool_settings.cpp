// The painting tools' stored settings: a stored settings dictionary (read here from
// property-list bytes, as a stack file gives it, stored colours and paths included) loaded into
// each of the six tool-settings classes and turned into tool inputs, which a brush then takes.
// Any dictionary gives inputs or none without harm: every input key is one the class maps a
// stored key to, no media is resolved while none is registered, and a brush given the inputs it
// knows keeps finite settings.
#include "deckcore/pictures/BTToolSettingsSerialization.h"
#include "fuzz/FuzzSupport.h"
#include "paintkit/paint/BTBrushTool.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

template <class T> void check(const plat::Value& stored, bool feedBrush)
{
    auto serialization = plat::make<T>();
    try {
        serialization->loadExtraDictionaryRepresentationWithCodingContext(stored, nullptr);
    } catch (const std::exception&) {
        // A stored value that is no value of its kind: loading refuses it, as the stack's reader
        // does.
        return;
    }
    std::optional<plat::Dictionary> inputs = serialization->toolInputs();
    if (!inputs) return;
    std::set<std::string> mapped;
    if (const std::optional<plat::Dictionary>& settings = serialization->settings())
        for (const auto& [key, value] : *settings)
            if (std::optional<std::string> input = serialization->inputKeyForKey(key)) mapped.insert(*input);
    for (const auto& [key, value] : *inputs)
        if (!mapped.contains(key)) fuzz::fail("a tool input under a key no stored key maps to: " + key);
    if (!serialization->medias().empty()) fuzz::fail("a media item resolved while none is registered");
    if (!feedBrush) return;

    auto brush = plat::make<BTBrushTool>();
    brush->setDefaults();
    const std::vector<std::string> keys = brush->inputKeys();
    plat::Dictionary known;
    for (const auto& [key, value] : *inputs)
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) known.set(key, value);
    try {
        brush->setInputs(plat::Value(std::move(known)));
    } catch (const std::exception&) {
        return;
    }
    const plat::Size size = brush->size();
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || !std::isfinite(brush->opacity()))
        fuzz::fail("a brush took a setting that is not finite");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::Value stored = plat::PropertyList::read(fuzz::bytes(data, size));
    if (!stored.isDictionary()) return 0;
    plat::AutoreleasePool pool;
    check<BTToolSettingsSerialization>(stored, false);
    check<BTBrushToolSettingsSerialization>(stored, true);
    check<BTEraserToolSettingsSerialization>(stored, false);
    check<BTFillToolSettingsSerialization>(stored, false);
    check<BTShapeCreationToolSettingsSerialization>(stored, false);
    check<BTButtonShapeCreationToolSettingsSerialization>(stored, false);
    return 0;
}
