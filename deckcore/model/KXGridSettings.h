// The editing grid of a stack and the settings of its snapping: the grid's geometry
// (KXLayoutGrid), its look and snap switch (KXGridSettings), and the smart guidelines' switch and
// colour (KXSmartGuidelinesSettings). A stack hands out one of each, made on first request and
// given the stack's undo manager (KXStack::gridSettings, guidelinesSettings); they keep their
// values in the user defaults, not in the document:
//   "KXGridSettings"               the grid settings' stored dictionary (saveToUserDefaults);
//   "KXSmartUntitledWindowLayout"  the snap-to-objects switch (a boolean);
//   "KXGuidelinesColor"            the guideline colour's stored dictionary.
// The player draws and snaps nothing with them; an editing host draws the grid with
// KXRenderGrid (deckcore/editor) and asks the settings where a dragged frame lands
// (KXGridSettings::pointSnappedToGrid, KXSnappedFrameOrigin in deckcore/editor).
//
// Every change made through a setter below is one undo step named from the "UndoManager" table
// and posts a notification on the default centre (object: the settings): a spacing change posts
// KXLayoutGridDidChangeNotification (object: the grid), which the grid settings pass on as
// "KXGridSetingsWasChangeNotification"; the guideline settings post
// "KXSnapToObjectsDidChangeNotification". Setting the value a setter already holds does nothing.
// Without an undo manager the steps are not recorded.
//
// Values read from the user defaults or a stored dictionary that are not of the expected kind,
// a spacing not above 0, not finite, or above KXLayoutGridLargestSpacing, and mark styles other
// than 0 to 3 are ignored: the defaults stay.
//
// Main thread only.
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Object.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat {
class UndoManager;
}

inline constexpr const char* KXLayoutGridDidChangeNotification = "KXLayoutGridDidChangeNotification";
inline constexpr const char* KXGridSettingsWasChangeNotification = "KXGridSetingsWasChangeNotification";
inline constexpr const char* KXSnapToObjectsDidChangeNotification = "KXSnapToObjectsDidChangeNotification";

inline constexpr const char* KXGridSettingsDefaultsKey = "KXGridSettings";
inline constexpr const char* KXSmartUntitledWindowLayoutDefaultsKey = "KXSmartUntitledWindowLayout";
inline constexpr const char* KXGuidelinesColorDefaultsKey = "KXGuidelinesColor";

// The spacing of a new grid, in card points.
inline constexpr double KXLayoutGridDefaultSpacing = 30;
// The largest spacing a stored value may give (larger stored values are ignored).
inline constexpr double KXLayoutGridLargestSpacing = 10000;

// What a grid tells a layout that snaps to it.
class KXLayoutGridGeometry {
public:
    virtual bool quorGridUseMajorSteps() const = 0;
    virtual double xQuorGridMajorStep() const = 0;
    virtual double yQuorGridMajorStep() const = 0;
    virtual bool quorGridUseMinorSteps() const = 0;
    virtual double xQuorGridMinorStep() const = 0;
    virtual double yQuorGridMinorStep() const = 0;
    virtual bool snapToNegativeValues() const = 0;
    virtual bool snapToCornersOnMove() const = 0;
    virtual bool isQuorInfluencingLayout() const = 0;

protected:
    virtual ~KXLayoutGridGeometry() = default;
};

// Whether `spacing` is one a grid may take: both components finite, above 0 and at most
// KXLayoutGridLargestSpacing.
bool KXIsUsableGridSpacing(plat::Size spacing);

class KXLayoutGrid : public plat::Object, public EXKeyValueCoding, public KXLayoutGridGeometry {
    QUOR_OBJECT(KXLayoutGrid, plat::Object)
public:
    KXLayoutGrid();

    // 30 x 30 when made.
    plat::Size gridSpacing() const { return spacing_; }
    // Undoable ("Grid Spacing Change"); a spacing nearly equal to the current one in both
    // components, or one that is not usable, changes nothing.
    void setGridSpacing(plat::Size spacing);
    // "{width, height}".
    std::string gridSpacingAsString() const;
    // Through setGridSpacing; text that is not a size changes nothing.
    void setGridSpacingAsString(const std::string& text);

    plat::UndoManager* undoManager() const { return undoManager_.get(); }
    void setUndoManager(plat::UndoManager* manager);

    // MARK: KXLayoutGridGeometry: major steps of the spacing, no minor steps.
    bool quorGridUseMajorSteps() const override { return true; }
    double xQuorGridMajorStep() const override { return spacing_.width; }
    double yQuorGridMajorStep() const override { return spacing_.height; }
    bool quorGridUseMinorSteps() const override { return false; }
    double xQuorGridMinorStep() const override { return spacing_.width; }
    double yQuorGridMinorStep() const override { return spacing_.height; }
    bool snapToNegativeValues() const override { return false; }
    bool snapToCornersOnMove() const override { return true; }
    bool isQuorInfluencingLayout() const override { return true; }

    // "gridSpacingAsString".
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

    // Loading: a usable spacing read from text, without an undo step or a notification.
    void loadGridSpacingAsString(const plat::Value& value);

protected:
    ~KXLayoutGrid() override;

private:
    plat::Size spacing_ { KXLayoutGridDefaultSpacing, KXLayoutGridDefaultSpacing };
    plat::Ref<plat::UndoManager> undoManager_;
};

class KXGridSettings : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXGridSettings, plat::Object)
public:
    enum MarkStyle : int32_t { MarkStyleNone = 0, MarkStyleDots = 1, MarkStyleCrosses = 2, MarkStyleLines = 3 };

    // Loads the dictionary stored under "KXGridSettings" in the user defaults, when there is one.
    KXGridSettings();

    static plat::Ref<plat::Color> defaultColor(); // blue
    static int32_t defaultMarkStyle() { return MarkStyleLines; }

    bool isGridVisible() const { return gridVisible_; }
    void setGridVisible(bool visible); // "Grid Visibility Change"
    // Made from defaultColor on first request.
    plat::Color* gridColor();
    void setGridColor(plat::Color* color); // "Grid Color Change" (compared as the same object)
    // 0 (no choice) reads as defaultMarkStyle, which it then keeps.
    int32_t markStyle();
    void setMarkStyle(int32_t style); // "Mark Style Change"
    // Shift of the grid from the card origin (not stored).
    plat::Size gridOffset() const { return offset_; }
    void setGridOffset(plat::Size offset); // "Grid Offset Change" (exact equality)
    // Made on first request with the default spacing.
    KXLayoutGrid* layoutGrid();
    void setLayoutGrid(KXLayoutGrid* grid); // "Layout Grid Change"
    bool isSnapToGridEnabled() const { return snapToGrid_; }
    void setIsSnapToGridEnabled(bool enabled); // "Snap To Grid Change"

    // Drops the colour and the grid (the defaults come back), zero offset, hidden, snapping off,
    // mark style 0; posts the change notification once and saves. No undo step.
    void resetToDefaults();
    void saveToUserDefaults();
    void notifyAboutChanges();

    plat::UndoManager* undoManager() const { return undoManager_.get(); }
    // Also the grid's (made when needed).
    void setUndoManager(plat::UndoManager* manager);

    // MARK: Geometry
    // The first column and row of the grid at or after the origin: the offset brought into
    // [0, spacing) in each direction.
    plat::Point firstGridPoint();
    // The grid crossing nearest to `point` (card points). Without a usable spacing, the point.
    plat::Point pointSnappedToGrid(plat::Point point);
    // The x (or y) of the columns (rows) inside [from, to], in order; none without a usable
    // spacing or when there would be more than `limit`.
    std::vector<double> columnsBetween(double from, double to, size_t limit = 100000);
    std::vector<double> rowsBetween(double from, double to, size_t limit = 100000);

    // "isGridVisible", "layoutGrid", "isSnapToGridEnabled", "gridColor-EXMultiRepresentations",
    // "markStyle".
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

    // MARK: Loading (no undo step, no notification; values of the wrong kind are ignored)
    void loadGridVisible(const plat::Value& value);
    void loadSnapToGrid(const plat::Value& value);
    void loadLayoutGrid(const plat::Value& value);
    void loadGridColor(const plat::Value& value);
    void loadMarkStyle(const plat::Value& value);
    plat::Value storedLayoutGrid() const;
    plat::Value storedGridColor() const;
    int32_t storedMarkStyle() const { return markStyle_; }

protected:
    ~KXGridSettings() override;

private:
    void observeGrid(KXLayoutGrid* grid);
    void stopObservingGrid();
    void post();
    // Registers `undo` on the manager, named `name`.
    template <class F> void registerUndo(const char* name, F undo);

    plat::Size offset_ {};
    plat::Ref<KXLayoutGrid> grid_;
    bool gridVisible_ = false;
    bool snapToGrid_ = false;
    plat::Ref<plat::Color> color_;
    int32_t markStyle_ = MarkStyleNone;
    plat::Ref<plat::UndoManager> undoManager_;
};

class KXSmartGuidelinesSettings : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXSmartGuidelinesSettings, plat::Object)
public:
    // The switch from "KXSmartUntitledWindowLayout", the colour from "KXGuidelinesColor".
    KXSmartGuidelinesSettings();

    static plat::Ref<plat::Color> defaultColor(); // green

    // The colour set, else defaultColor.
    plat::Ref<plat::Color> smartGuidelineColor() const;
    void setSmartGuidelineColor(plat::Color* color); // "Smart Guideline Color Change"
    bool isSnapToObjectsEnabled() const { return snapToObjects_; }
    void setSnapToObjectsEnabled(bool enabled); // "Smart Guideline Visibility Change"

    void saveToUserDefaults();
    // Drops the colour, switch off, removes both user-defaults keys; no notification, no undo.
    void resetToDefaults();

    plat::UndoManager* undoManager() const { return undoManager_.get(); }
    void setUndoManager(plat::UndoManager* manager);

    // "isSnapToObjectsEnabled", "smartGuidelineColor-EXMultiRepresentations".
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    plat::Value storedColor() const;
    void loadColor(const plat::Value& value);
    void loadSnapToObjects(const plat::Value& value);

protected:
    ~KXSmartGuidelinesSettings() override;

private:
    plat::Ref<plat::Color> color_;
    bool snapToObjects_ = false;
    plat::Ref<plat::UndoManager> undoManager_;
};
