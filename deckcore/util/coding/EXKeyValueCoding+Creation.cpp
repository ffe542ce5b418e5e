// Making an object from its stored dictionary: a stored initializer, when the dictionary
// carries one and the class accepts it, makes the object; the stored keys then load into it.
// Kept apart from the coding pass itself because the stored initializer is a stored object of
// its own, built on that pass.
#include "deckcore/util/coding/EXInitializer.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

using plat::Object;
using plat::Ref;
using plat::Value;

Ref<Object> initWithExtraDictionaryCodingContext(
    Object* object, const Value& dictionary, const EXCodingContext* context)
{
    if (!object) return {};
    Ref<Object> result(object);
    EXKeyValueCoding* coding = EXKeyValueCodingOf(object);
    const Value& initializerEntry = dictionary[EXInitializerKey];
    if (coding && coding->canHaveExtraInitializer() && initializerEntry.isDictionary()) {
        Ref<EXInitializer> initializer = objectWithExtraDictionary<EXInitializer>(initializerEntry);
        if (!initializer) return {};
        result = initializer->initTarget(object);
    } else if (coding) {
        coding->extraInit();
    }
    if (result && dictionary.isDictionary()) {
        try {
            loadExtraDictionaryRepresentationWithCodingContext(result.get(), dictionary, context);
        } catch (const plat::Exception& e) {
            plat::log(plat::format("Could not load a stored %@: %@", { result->className(), e.reason() }));
            return {};
        }
    }
    return result;
}
