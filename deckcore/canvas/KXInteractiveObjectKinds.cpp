/*
 * Keeps one replaceable function pointer per question and answers no while it is null.
 */
#include "deckcore/canvas/KXInteractiveObjectKinds.h"

namespace {

KXInteractiveObjectQuestion& defaultPushButtonQuestion()
{
    // Set up no later than the first call, so an answer can be installed during static
    // initialisation in whatever order the units load.
    static KXInteractiveObjectQuestion question = nullptr;
    return question;
}

KXInteractiveObjectQuestion& pictureItemQuestion()
{
    static KXInteractiveObjectQuestion question = nullptr;
    return question;
}

} // namespace

// A later call replaces the earlier answer; null brings back no.
void KXSetDefaultPushButtonQuestion(KXInteractiveObjectQuestion question) { defaultPushButtonQuestion() = question; }

bool KXIsDefaultPushButton(plat::Object* node)
{
    KXInteractiveObjectQuestion question = defaultPushButtonQuestion();
    return question && question(node);
}

void KXSetPictureItemQuestion(KXInteractiveObjectQuestion question) { pictureItemQuestion() = question; }

bool KXIsPictureItem(plat::Object* item)
{
    KXInteractiveObjectQuestion question = pictureItemQuestion();
    return question && question(item);
}
