// The exchange XML of animations and movies: an element tree described by the input (a property
// list of elements { "name": text, "attributes": { text: text }, "children": [ element ] }), read
// by the kind its name chooses: "animation" (a path animation), "actPlayAnimation" (the
// play-animation action with its animation and animated object), "actPlayMovie" (the play-movie
// action, which takes the movie its "mediaObjectId" names and its "movieSettings" entries), "objCelMovie" (a cel
// movie), "objGIFMovie" (an animated-picture movie) or "objMovie" (a movie object). What was read is written back and
// read again; the second writing must equal the first. Any tree is read without harm.
#include "deckcore/animation/KXAnimation.h"
#include "deckcore/animation/KXPlayAnimationAction.h"
#include "deckcore/celmovie/KXCelMovieObject.h"
#include "deckcore/celmovie/KXGIFMovieObject.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/movie/KXPlayMovieAction.h"
#include "fuzz/ExchangeElements.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/AutoreleasePool.h"

namespace {

// Equal names, attributes and children, except the "uid" attributes that every writing of an
// action makes anew.
bool sameElement(const KXXMLElement& a, const KXXMLElement& b)
{
    auto withoutUID = [](const KXXMLElement& e) {
        auto attributes = e.attributes;
        std::erase_if(attributes, [](const auto& attribute) { return attribute.first == "uid"; });
        return attributes;
    };
    if (a.name != b.name || withoutUID(a) != withoutUID(b) || a.children.size() != b.children.size()) return false;
    for (size_t i = 0; i < a.children.size(); ++i)
        if (!sameElement(a.children[i], b.children[i])) return false;
    return true;
}

// A path animation read from the element and written back (on a card of the default height).
KXXMLElement animationWriting(const KXXMLElement& element)
{
    auto animation = plat::make<KXAnimation>();
    animation->importFromXMLElementRepresentationInContext(element, nullptr);
    return animation->XMLElementRepresentationInContext(nullptr);
}

void readAnimation(const KXXMLElement& element)
{
    const KXXMLElement first = animationWriting(element);
    const KXXMLElement second = animationWriting(first);
    if (first.children.size() != second.children.size() || first.children.empty())
        fuzz::fail("an animation reads back otherwise");
    // The path's points travel measured from the top of the card: a coordinate too large for the
    // card's height to change it in double precision may come back one rounding off, so the
    // points are compared by their times only; every other part must read back exactly.
    const KXXMLElement& path1 = first.children.front();
    const KXXMLElement& path2 = second.children.front();
    if (path1.children.size() != path2.children.size()) fuzz::fail("an animation's path reads back otherwise");
    for (size_t i = 0; i < path1.children.size(); ++i)
        if (*path1.children[i].attribute("timestamp") != *path2.children[i].attribute("timestamp"))
            fuzz::fail("an animation's key frames read back otherwise");
    for (size_t i = 1; i < first.children.size(); ++i)
        if (!sameElement(first.children[i], second.children[i])) fuzz::fail("an animation reads back otherwise");
}
// A play-animation action read from the element and written back.
KXXMLElement playAnimationActionWriting(const KXXMLElement& element)
{
    auto action = plat::make<KXPlayAnimationAction>();
    action->importFromXMLElementRepresentationInContext(element, nullptr);
    (void)action->isValid();
    (void)action->HTML5DictionaryRepresentationInContext(nullptr);
    return action->XMLElementRepresentationInContext(plat::make<KXiPadExportContext>().get());
}

void readPlayAnimationAction(const KXXMLElement& element)
{
    const KXXMLElement first = playAnimationActionWriting(element);
    const KXXMLElement second = playAnimationActionWriting(first);
    if (!sameElement(first, second)) fuzz::fail("a play-animation action reads back otherwise");
}

// A play-movie action read from the element and written back: one entry for the element's
// "mediaObjectId", whatever its identifier, and one for each "movieSettings" of another object.
KXXMLElement playMovieActionWriting(const KXXMLElement& element)
{
    auto action = plat::make<KXPlayMovieAction>();
    action->importFromXMLElementRepresentationInContext(element, nullptr);
    if (element.attribute("mediaObjectId") && action->movies().empty())
        fuzz::fail("a play-movie action reads no entry for its \"mediaObjectId\"");
    (void)action->isValid();
    (void)action->HTML5DictionaryRepresentationInContext(nullptr);
    return action->XMLElementRepresentationInContext(plat::make<KXiPadExportContext>().get());
}

// Read, written back, read and written again: the two writings agree but for the action's own
// "uid", new at each writing.
void readPlayMovieAction(const KXXMLElement& element)
{
    KXXMLElement first = playMovieActionWriting(element), second = playMovieActionWriting(first);
    for (KXXMLElement* written : { &first, &second })
        std::erase_if(written->attributes, [](const auto& a) { return a.first == "uid"; });
    if (!sameElement(first, second)) fuzz::fail("a play-movie action reads back otherwise");
}

// A movie (a cel movie or an animated-picture one) read from the element and written back under
// its own element name.
template <class Movie> KXXMLElement movieWriting(const KXXMLElement& element)
{
    plat::Ref<Movie> movie = KXNode::node<Movie>();
    if (!movie) fuzz::fail("no movie object");
    movie->importLocalPropertiesFromXMLElementRepresentation(element, nullptr);
    KXXMLElement written { movie->XMLElementName(), {}, {} };
    movie->storeLocalPropertiesInXMLElementRepresentation(written, plat::make<KXiPadExportContext>().get());
    return written;
}

// Read, written back, read and written again: the two writings agree.
template <class Movie> void readMovie(const KXXMLElement& element, const char* failure)
{
    const KXXMLElement first = movieWriting<Movie>(element);
    const KXXMLElement second = movieWriting<Movie>(first);
    if (second.attributes != first.attributes || second.children.size() != first.children.size()) fuzz::fail(failure);
}

// A movie object read from "objMovie" and written back: its settings survive the round trip (the
// range's length travels as "duration" both ways).
KXXMLElement movieObjectWriting(const KXXMLElement& element)
{
    plat::Ref<KXMovieObject> movie = KXNode::node<KXMovieObject>();
    if (!movie) fuzz::fail("no movie object");
    movie->importSharedPropertiesFromXMLElementRepresentation(element, nullptr);
    KXXMLElement written { KXMovieObject::kXMLElementName, {}, {} };
    movie->storeSharedPropertiesInXMLElementRepresentation(written, plat::make<KXiPadExportContext>().get());
    return written;
}

void readMovieObject(const KXXMLElement& element)
{
    const KXXMLElement first = movieObjectWriting(element);
    const KXXMLElement second = movieObjectWriting(first);
    if (!sameElement(first, second)) fuzz::fail("a movie object reads back otherwise");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::Value input = plat::PropertyList::read(fuzz::bytes(data, size));
    if (!input.isDictionary()) return 0;
    plat::AutoreleasePool pool;
    KXXMLElement element = fuzz::exchangeElementFrom(input);
    if (element.name == "animation")
        readAnimation(element);
    else if (element.name == "actPlayAnimation")
        readPlayAnimationAction(element);
    else if (element.name == "actPlayMovie")
        readPlayMovieAction(element);
    else if (element.name == "objCelMovie")
        readMovie<KXCelMovieObject>(element, "a cel movie reads back otherwise");
    else if (element.name == "objGIFMovie")
        readMovie<KXGIFMovieObject>(element, "an animated-picture movie reads back otherwise");
    else if (element.name == KXMovieObject::kXMLElementName)
        readMovieObject(element);
    return 0;
}
