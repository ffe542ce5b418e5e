/*
 * Supplies shared character sets: the platform's own newline set, and a copy of it widened with
 * five punctuation marks.
 */
#include "deckcore/util/text/NSCharacterSet+KXExtensions.h"

const plat::CharacterSet& quorNewlineCharacterSet() { return plat::CharacterSet::newlineCharacterSet(); }

const plat::CharacterSet& quorNewlineAndPunctuationCharacterSet()
{
    static const plat::CharacterSet set = [] {
        plat::CharacterSet s = quorNewlineCharacterSet();
        s.addCharactersInString(".,;!?");
        return s;
    }();
    return set;
}
