// The scroll view of text views on cards is the player's scroll view.
#pragma once

#include "deckcore/render/KXScrollView.h"
