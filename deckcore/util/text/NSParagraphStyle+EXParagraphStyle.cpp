#include "deckcore/util/text/NSParagraphStyle+EXParagraphStyle.h"

plat::Value extraDictionaryWithParagraphStyle(const plat::ParagraphStyle*) { return {}; }

plat::Ref<plat::ParagraphStyle> paragraphStyleWithExtraDictionary(const plat::Value&) { return {}; }

plat::Array quorDictionaryRepresentationsFromArray(const plat::Array&) { return {}; }

plat::Value quorArrayFromDictionaryRepresentations(const plat::Value&, const plat::Class*) { return {}; }
