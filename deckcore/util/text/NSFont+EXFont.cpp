#include "deckcore/util/text/NSFont+EXFont.h"

plat::Value extraDictionaryWithFont(const plat::Font*) { return {}; }

plat::Ref<plat::Font> fontWithExtraDictionary(const plat::Value&) { return {}; }
