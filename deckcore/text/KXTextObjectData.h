// The stored state of a text object: its text store and how its size follows the text. This
// first form carries what the geometry of text objects reads; the rest of the text object's
// state comes with the text objects themselves.
#pragma once

#include "deckcore/node/KXNodeData.h"
#include "deckcore/text/KXCoreText.h"

class KXTextObjectData : public KXNodeData {
    QUOR_OBJECT(KXTextObjectData, KXNodeData)
public:
    KXTextObjectData() = default;

    // The text store, made on first use.
    KXCoreText* text();
    void setText(KXCoreText* text) { text_ = text; }

    // Whether the object resizes itself to its text just now (never stored).
    bool isAutosizing() const { return autosizing_; }
    void setAutosizing(bool autosizing) { autosizing_ = autosizing; }
    // Whether the user gave the object its width or height (stored as "widthSetByUser" and
    // "heightSetByUser").
    bool widthSetByUser() const { return widthSetByUser_; }
    void setWidthSetByUser(bool flag) { widthSetByUser_ = flag; }
    bool heightSetByUser() const { return heightSetByUser_; }
    void setHeightSetByUser(bool flag) { heightSetByUser_ = flag; }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

private:
    plat::Ref<KXCoreText> text_;
    bool autosizing_ = false;
    bool widthSetByUser_ = false;
    bool heightSetByUser_ = false;
};
