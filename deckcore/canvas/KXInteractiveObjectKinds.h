// What the interaction layer of the player asks of the kinds of objects: whether an object is
// the default push button (Return presses it) and whether an item stands for a picture (with
// Option it is dragged out of the player). The kinds install the answers when the library loads;
// without an answer it is no.
#pragma once

namespace plat {
class Object;
}

using KXInteractiveObjectQuestion = bool (*)(plat::Object* object);

// Asked of a card object.
void KXSetDefaultPushButtonQuestion(KXInteractiveObjectQuestion question);
bool KXIsDefaultPushButton(plat::Object* node);

// Asked of an interactive item (it answers its object's interfaces).
void KXSetPictureItemQuestion(KXInteractiveObjectQuestion question);
bool KXIsPictureItem(plat::Object* item);
