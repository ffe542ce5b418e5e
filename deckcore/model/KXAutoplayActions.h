// Autoplay's reach into the card's actions. A playable card object plays itself on arriving at
// its card through the card's action of the object's play-self type (the play-movie action for
// movies) for the autoplay event; the model asks and changes that action through these two
// functions, which the floor holding the play-movie action installs when the library loads (the
// actions and the movie objects lie above the model).
#pragma once

#include <string>

class KXNode;

struct KXAutoplayActions {
    // Whether the first action of `type` on the card's actor that runs with the event plays
    // `object`.
    bool (*isPlayed)(KXNode* card, const std::string& type, const std::string& eventType, KXNode* object) = nullptr;
    // Adds `object` to that action (made when missing), or takes it out (the action goes when it
    // then plays nothing).
    void (*setPlayed)(KXNode* card, const std::string& type, const std::string& eventType, KXNode* object, bool flag)
        = nullptr;
};

void KXSetAutoplayActions(KXAutoplayActions actions);
const KXAutoplayActions& KXInstalledAutoplayActions();
