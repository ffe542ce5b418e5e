#include "deckcore/util/text/NSCharacterSet+KXExtensions.h"

const KXCharacterSet& quorNewlineCharacterSet() { return KXCharacterSet::newlineCharacterSet(); }

const KXCharacterSet& quorNewlineAndPunctuationCharacterSet()
{
    static const KXCharacterSet set = [] {
        KXCharacterSet s = quorNewlineCharacterSet();
        s.addCharactersInString(".,;!?");
        return s;
    }();
    return set;
}
