/*
 * Holds the state of an editing grid and of smart guidelines, and works out where grid lines fall
 * and where a point snaps. A value setter compares with the current value, registers an undo step
 * that calls the same setter with the old one, writes the field and posts. A spacing change
 * reaches observers of the grid settings through an observer on the current grid. Loaders write
 * the fields directly; constructors use them to take in saved values. The geometry methods go
 * through layoutGrid(), so even a query can create the grid.
 */
#include "deckcore/model/KXGridSettings.h"

#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Two coordinates are nearly equal within 0.0005 of the larger magnitude (0 counting as 1).
bool nearlyEqual(double a, double b)
{
    // For example 30 and 30.01 are nearly equal (0.01 against 0.0005 * 30.01, about 0.015), while
    // 30 and 30.02 are not. Swapping a and b gives the same result, so a spacing change that
    // passed once also passes when undone.
    double magnitude = std::max(std::fabs(a), std::fabs(b));
    if (magnitude == 0) magnitude = 1;
    return std::fabs(a - b) <= 0.0005 * magnitude;
}

std::optional<bool> flagOf(const plat::Value& value)
{
    if (value.isNumber()) return value.asBool();
    return std::nullopt;
}

// The first line at or after 0: `offset` brought into [0, spacing), a result below 0 by more than
// the tolerance moved up by one spacing.
double firstLine(double offset, double spacing)
{
    // With spacing 30, an offset of 35 gives 35 - 1 * 30 = 5 and one of -10 gives -10 + 30 = 20,
    // because floor rounds down for negative offsets too.
    double first = offset - std::floor(offset / spacing) * spacing;
    const double tolerance = std::fabs(first) >= 1 ? 0.0005 * std::fabs(first) : 0.0005;
    if (first < -tolerance) first += spacing;
    return first;
}

// Lines every `spacing` from the first at or after `from` (with `first` among them) while at most
// `to` (with the relative tolerance); none when there would be more than `limit`.
std::vector<double> linesBetween(double from, double to, double first, double spacing, size_t limit)
{
    std::vector<double> lines;
    // The spacing test is written as a negation so that NaN is refused too. A range of zero length
    // goes on and may hold one line.
    if (!(spacing > 0) || !std::isfinite(spacing) || !std::isfinite(from) || !std::isfinite(to) || to < from)
        return lines;
    // Estimated before anything is stored, so a tiny spacing over a wide range is turned down
    // without filling memory. From 0 to 100 by 30 the estimate is floor(3.33) + 2 = 5.
    const double count = std::floor((to - from) / spacing) + 2;
    if (!(count <= double(limit))) return lines;
    // With first 5 and spacing 30, from 10 gives ceil(5 / 30) * 30 + 5 = 35, and from -50 gives
    // ceil(-55 / 30) * 30 + 5 = -25.
    const double start = std::ceil((from - first) / spacing) * spacing + first;
    for (size_t i = 0;; ++i) {
        // Worked out from the index rather than by repeated adding, so rounding errors do not
        // build up along a long range.
        const double line = start + double(i) * spacing;
        const double tolerance = std::fabs(to) >= 1 ? 0.0005 * std::fabs(to) : 0.0005;
        // The tolerance admits a line that rounding put just past the end; as it grows with the
        // coordinate, the size check keeps the result within the limit.
        if (line > to + tolerance || lines.size() >= limit) break;
        lines.push_back(line);
    }
    return lines;
}

void postChange(const char* name, plat::Object* object)
{
    plat::NotificationCenter::defaultCenter().postNotificationName(name, object);
}

plat::Ref<plat::Color> colorOf(const plat::Value& value)
{
    if (value.isObject()) return plat::Ref<plat::Color>(value.asObject<plat::Color>());
    if (value.isDictionary()) return objectWithExtraDictionary<plat::Color>(value);
    return nullptr;
}

} // namespace

bool KXIsUsableGridSpacing(plat::Size spacing)
{
    // The line and snap calculations divide by the spacing, so they check it here first. NaN fails
    // as well, and the largest spacing itself still passes.
    auto usable = [](double step) { return std::isfinite(step) && step > 0 && step <= KXLayoutGridLargestSpacing; };
    return usable(spacing.width) && usable(spacing.height);
}

// MARK: - KXLayoutGrid

QUOR_DEFINE_CLASS(KXLayoutGrid, "KXLayoutGrid", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.key<KXLayoutGrid>(
        "gridSpacingAsString", [](const KXLayoutGrid& grid) { return plat::Value(grid.gridSpacingAsString()); },
        [](KXLayoutGrid& grid, const plat::Value& value) { grid.loadGridSpacingAsString(value); });
})

KXLayoutGrid::KXLayoutGrid() = default;
KXLayoutGrid::~KXLayoutGrid() = default;

void KXLayoutGrid::setGridSpacing(plat::Size spacing)
{
    if (!KXIsUsableGridSpacing(spacing)) return;
    if (nearlyEqual(spacing.width, spacing_.width) && nearlyEqual(spacing.height, spacing_.height)) return;
    if (undoManager_) {
        const plat::Size old = spacing_;
        // The undo calls the setter again, so it registers its own opposite step and posts. The
        // old spacing passes the check above, since this method and the loader store only usable
        // ones.
        undoManager_->registerUndo(this, [this, old] { setGridSpacing(old); });
        undoManager_->setActionName(KXLocalizedUndoActionName("Grid Spacing Change"));
    }
    spacing_ = spacing;
    postChange(KXLayoutGridDidChangeNotification, this);
}

std::string KXLayoutGrid::gridSpacingAsString() const { return KXStringFromSize(spacing_); }

void KXLayoutGrid::setGridSpacingAsString(const std::string& text)
{
    if (std::optional<plat::Size> spacing = KXParseSize(text)) setGridSpacing(*spacing);
}

void KXLayoutGrid::loadGridSpacingAsString(const plat::Value& value)
{
    if (!value.isString()) return;
    std::optional<plat::Size> spacing = KXParseSize(value.asString());
    if (spacing && KXIsUsableGridSpacing(*spacing)) spacing_ = *spacing;
}

void KXLayoutGrid::setUndoManager(plat::UndoManager* manager) { undoManager_ = manager; }

std::vector<std::string> KXLayoutGrid::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return { "gridSpacingAsString" };
}

// MARK: - KXGridSettings

QUOR_DEFINE_CLASS(KXGridSettings, "KXGridSettings", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.key<KXGridSettings>(
        "isGridVisible", [](const KXGridSettings& s) { return plat::Value(s.isGridVisible()); },
        [](KXGridSettings& s, const plat::Value& v) { s.loadGridVisible(v); });
    c.key<KXGridSettings>(
        "layoutGrid", [](const KXGridSettings& s) { return s.storedLayoutGrid(); },
        [](KXGridSettings& s, const plat::Value& v) { s.loadLayoutGrid(v); });
    c.key<KXGridSettings>(
        "isSnapToGridEnabled", [](const KXGridSettings& s) { return plat::Value(s.isSnapToGridEnabled()); },
        [](KXGridSettings& s, const plat::Value& v) { s.loadSnapToGrid(v); });
    c.key<KXGridSettings>(
        "gridColor", [](const KXGridSettings& s) { return s.storedGridColor(); },
        [](KXGridSettings& s, const plat::Value& v) { s.loadGridColor(v); });
    c.key<KXGridSettings>(
        "markStyle", [](const KXGridSettings& s) { return plat::Value(int64_t(s.storedMarkStyle())); },
        [](KXGridSettings& s, const plat::Value& v) { s.loadMarkStyle(v); });
})

KXGridSettings::KXGridSettings()
{
    const plat::Value stored = plat::UserDefaults::standardUserDefaults()->objectForKey(KXGridSettingsDefaultsKey);
    if (stored.isDictionary()) loadExtraDictionaryRepresentation(this, stored);
}

KXGridSettings::~KXGridSettings() { stopObservingGrid(); }

plat::Ref<plat::Color> KXGridSettings::defaultColor() { return plat::Color::createDeviceRGB(0, 0, 1); }

// Call this before changing the field: the callers' lambdas copy the old value as they are built.
// Without a manager nothing is recorded and the caller still makes its change.
template <class F> void KXGridSettings::registerUndo(const char* name, F undo)
{
    if (!undoManager_) return;
    undoManager_->registerUndo(this, std::move(undo));
    undoManager_->setActionName(KXLocalizedUndoActionName(name));
}

void KXGridSettings::post() { postChange(KXGridSettingsWasChangeNotification, this); }
void KXGridSettings::notifyAboutChanges() { post(); }

void KXGridSettings::setGridVisible(bool visible)
{
    if (visible == gridVisible_) return;
    registerUndo("Grid Visibility Change", [this, old = gridVisible_] { setGridVisible(old); });
    gridVisible_ = visible;
    post();
}

plat::Color* KXGridSettings::gridColor()
{
    // The default is kept once asked for, so storedGridColor returns it from then on and a later
    // save writes it.
    if (!color_) color_ = defaultColor();
    return color_.get();
}

void KXGridSettings::setGridColor(plat::Color* color)
{
    if (color == color_.get()) return;
    // The step holds a reference to the old colour, so the colour lives on for the undo. If it is
    // null, undoing clears the field and gridColor makes the default again.
    registerUndo("Grid Color Change", [this, old = color_] { setGridColor(old.get()); });
    color_ = color;
    post();
}

int32_t KXGridSettings::markStyle()
{
    // Reading can change what setMarkStyle sees as a change: while the field is 0, setting 3
    // records a step and posts, but after one read the field is already 3 and the same call does
    // nothing.
    if (markStyle_ == MarkStyleNone) markStyle_ = defaultMarkStyle();
    return markStyle_;
}

void KXGridSettings::setMarkStyle(int32_t style)
{
    if (style == markStyle_) return;
    registerUndo("Mark Style Change", [this, old = markStyle_] { setMarkStyle(old); });
    markStyle_ = style;
    post();
}

void KXGridSettings::setGridOffset(plat::Size offset)
{
    if (offset.width == offset_.width && offset.height == offset_.height) return;
    registerUndo("Grid Offset Change", [this, old = offset_] { setGridOffset(old); });
    offset_ = offset;
    post();
}

KXLayoutGrid* KXGridSettings::layoutGrid()
{
    // A grid made here gets the manager, so its spacing changes can be undone, and an observer, so
    // they are passed on. Its creation is neither recorded nor posted.
    if (!grid_) {
        grid_ = plat::make<KXLayoutGrid>();
        grid_->setUndoManager(undoManager_.get());
        observeGrid(grid_.get());
    }
    return grid_.get();
}

void KXGridSettings::setLayoutGrid(KXLayoutGrid* grid)
{
    if (grid == grid_.get()) return;
    registerUndo("Layout Grid Change", [this, old = grid_] { setLayoutGrid(old.get()); });
    // The undo step may keep the old grid alive, so its changes must stop counting as changes of
    // these settings. A null grid is accepted; the next layoutGrid() makes a default one.
    stopObservingGrid();
    grid_ = grid;
    if (grid_) observeGrid(grid_.get());
    post();
}

void KXGridSettings::setIsSnapToGridEnabled(bool enabled)
{
    if (enabled == snapToGrid_) return;
    registerUndo("Snap To Grid Change", [this, old = snapToGrid_] { setIsSnapToGridEnabled(old); });
    snapToGrid_ = enabled;
    post();
}

void KXGridSettings::observeGrid(KXLayoutGrid* grid)
{
    // The callback is stored beyond this call, and a strong reference in it would keep the
    // settings alive, so the destructor that removes the observer would not run.
    plat::WeakRef<KXGridSettings> weak(this);
    plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [weak](const plat::Notification&) {
            if (plat::Ref<KXGridSettings> self = weak.lock()) self->notifyAboutChanges();
        },
        KXLayoutGridDidChangeNotification, grid);
}

// Removes by observer and not by grid, so it does not depend on what grid_ holds.
void KXGridSettings::stopObservingGrid() { plat::NotificationCenter::defaultCenter().removeObserver(this); }

void KXGridSettings::resetToDefaults()
{
    stopObservingGrid();
    // The fields are written directly, since the setters would each post and register an undo
    // step. The undo manager stays, and the next grid that layoutGrid() makes receives it.
    color_ = nullptr;
    grid_ = nullptr;
    offset_ = {};
    gridVisible_ = false;
    snapToGrid_ = false;
    markStyle_ = MarkStyleNone;
    post();
    saveToUserDefaults();
}

void KXGridSettings::saveToUserDefaults()
{
    plat::UserDefaults::standardUserDefaults()->setObjectForKey(
        extraDictionaryRepresentation(this), KXGridSettingsDefaultsKey);
}

void KXGridSettings::setUndoManager(plat::UndoManager* manager)
{
    undoManager_ = manager;
    // Going through layoutGrid() makes a grid if there is none, so afterwards storedLayoutGrid has
    // one to save.
    layoutGrid()->setUndoManager(manager);
}

std::vector<std::string> KXGridSettings::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return { "isGridVisible", "layoutGrid", "isSnapToGridEnabled", extraKeyForMultiRepresentations("gridColor"),
        "markStyle" };
}

void KXGridSettings::loadGridVisible(const plat::Value& value)
{
    if (std::optional<bool> flag = flagOf(value)) gridVisible_ = *flag;
}

void KXGridSettings::loadSnapToGrid(const plat::Value& value)
{
    if (std::optional<bool> flag = flagOf(value)) snapToGrid_ = *flag;
}

void KXGridSettings::loadLayoutGrid(const plat::Value& value)
{
    plat::Ref<KXLayoutGrid> grid;
    if (value.isObject())
        grid = value.asObject<KXLayoutGrid>();
    else if (value.isDictionary())
        grid = objectWithExtraDictionary<KXLayoutGrid>(value);
    if (!grid) return;
    stopObservingGrid();
    grid_ = grid;
    // While the constructor loads, the manager is still null; setUndoManager hands it to the grid
    // later.
    grid_->setUndoManager(undoManager_.get());
    observeGrid(grid_.get());
}

void KXGridSettings::loadGridColor(const plat::Value& value)
{
    if (plat::Ref<plat::Color> color = colorOf(value)) color_ = color;
}

void KXGridSettings::loadMarkStyle(const plat::Value& value)
{
    if (!value.isInteger() && !value.isReal()) return;
    const double style = value.asDouble();
    // Checked as a double before the cast, so a number too large for int32_t is refused rather
    // than narrowed. 2.0 is taken as 2; 2.5 and 4 are ignored, and so is NaN, which fails the
    // comparisons.
    if (style >= double(MarkStyleNone) && style <= double(MarkStyleLines) && style == std::floor(style))
        markStyle_ = int32_t(style);
}

// Reads the field itself, because layoutGrid() would create a grid merely by being saved.
plat::Value KXGridSettings::storedLayoutGrid() const { return grid_ ? plat::Value(grid_) : plat::Value(); }

plat::Value KXGridSettings::storedGridColor() const { return color_ ? plat::Value(color_) : plat::Value(); }

// MARK: Geometry

plat::Point KXGridSettings::firstGridPoint()
{
    const plat::Size spacing = layoutGrid()->gridSpacing();
    if (!KXIsUsableGridSpacing(spacing)) return {};
    return { firstLine(offset_.width, spacing.width), firstLine(offset_.height, spacing.height) };
}

plat::Point KXGridSettings::pointSnappedToGrid(plat::Point point)
{
    const plat::Size spacing = layoutGrid()->gridSpacing();
    if (!KXIsUsableGridSpacing(spacing) || !std::isfinite(point.x) || !std::isfinite(point.y)) return point;
    const plat::Point first = firstGridPoint();
    return { std::round((point.x - first.x) / spacing.width) * spacing.width + first.x,
        std::round((point.y - first.y) / spacing.height) * spacing.height + first.y };
}

std::vector<double> KXGridSettings::columnsBetween(double from, double to, size_t limit)
{
    const plat::Size spacing = layoutGrid()->gridSpacing();
    if (!KXIsUsableGridSpacing(spacing)) return {};
    // With offset 5 and spacing 30, the range 0 to 100 gives 5, 35, 65 and 95.
    return linesBetween(from, to, firstGridPoint().x, spacing.width, limit);
}

std::vector<double> KXGridSettings::rowsBetween(double from, double to, size_t limit)
{
    const plat::Size spacing = layoutGrid()->gridSpacing();
    if (!KXIsUsableGridSpacing(spacing)) return {};
    return linesBetween(from, to, firstGridPoint().y, spacing.height, limit);
}

// MARK: - KXSmartGuidelinesSettings

QUOR_DEFINE_CLASS(KXSmartGuidelinesSettings, "KXSmartGuidelinesSettings", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.key<KXSmartGuidelinesSettings>(
        "isSnapToObjectsEnabled",
        [](const KXSmartGuidelinesSettings& s) { return plat::Value(s.isSnapToObjectsEnabled()); },
        [](KXSmartGuidelinesSettings& s, const plat::Value& v) { s.loadSnapToObjects(v); });
    c.key<KXSmartGuidelinesSettings>(
        "smartGuidelineColor", [](const KXSmartGuidelinesSettings& s) { return s.storedColor(); },
        [](KXSmartGuidelinesSettings& s, const plat::Value& v) { s.loadColor(v); });
})

KXSmartGuidelinesSettings::KXSmartGuidelinesSettings()
{
    plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();
    // Needs no check of its kind here, because the loader ignores what is not a number and the
    // switch then stays off.
    loadSnapToObjects(defaults->objectForKey(KXSmartUntitledWindowLayoutDefaultsKey));
    const plat::Value color = defaults->objectForKey(KXGuidelinesColorDefaultsKey);
    if (color.isDictionary()) loadColor(color);
}

KXSmartGuidelinesSettings::~KXSmartGuidelinesSettings() = default;

plat::Ref<plat::Color> KXSmartGuidelinesSettings::defaultColor() { return plat::Color::createDeviceRGB(0, 1, 0); }

plat::Ref<plat::Color> KXSmartGuidelinesSettings::smartGuidelineColor() const
{
    // Unlike gridColor(), this does not keep the default: the field stays null, so a save can
    // still tell that no colour was chosen.
    return color_ ? color_ : defaultColor();
}

void KXSmartGuidelinesSettings::setSmartGuidelineColor(plat::Color* color)
{
    if (color == color_.get()) return;
    if (undoManager_) {
        undoManager_->registerUndo(this, [this, old = color_] { setSmartGuidelineColor(old.get()); });
        undoManager_->setActionName(KXLocalizedUndoActionName("Smart Guideline Color Change"));
    }
    color_ = color;
    postChange(KXSnapToObjectsDidChangeNotification, this);
}

void KXSmartGuidelinesSettings::setSnapToObjectsEnabled(bool enabled)
{
    if (enabled == snapToObjects_) return;
    if (undoManager_) {
        undoManager_->registerUndo(this, [this, old = snapToObjects_] { setSnapToObjectsEnabled(old); });
        undoManager_->setActionName(KXLocalizedUndoActionName("Smart Guideline Visibility Change"));
    }
    snapToObjects_ = enabled;
    // A colour change posts the same notification, so an observer has to read both values to learn
    // what changed.
    postChange(KXSnapToObjectsDidChangeNotification, this);
}

void KXSmartGuidelinesSettings::saveToUserDefaults()
{
    plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();
    defaults->setBoolForKey(snapToObjects_, KXSmartUntitledWindowLayoutDefaultsKey);
    // Without a chosen colour the key is removed; otherwise a colour saved earlier would come back
    // in the next settings object made.
    if (color_)
        defaults->setObjectForKey(extraDictionaryRepresentation(color_.get()), KXGuidelinesColorDefaultsKey);
    else
        defaults->removeObjectForKey(KXGuidelinesColorDefaultsKey);
}

void KXSmartGuidelinesSettings::resetToDefaults()
{
    // Fields and stored keys are cleared together, so a settings object made later does not load
    // the old values again.
    color_ = nullptr;
    snapToObjects_ = false;
    plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();
    defaults->removeObjectForKey(KXSmartUntitledWindowLayoutDefaultsKey);
    defaults->removeObjectForKey(KXGuidelinesColorDefaultsKey);
}

void KXSmartGuidelinesSettings::setUndoManager(plat::UndoManager* manager) { undoManager_ = manager; }

std::vector<std::string> KXSmartGuidelinesSettings::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return { "isSnapToObjectsEnabled", extraKeyForMultiRepresentations("smartGuidelineColor") };
}

plat::Value KXSmartGuidelinesSettings::storedColor() const { return color_ ? plat::Value(color_) : plat::Value(); }

void KXSmartGuidelinesSettings::loadColor(const plat::Value& value)
{
    // A value that gives no colour keeps the present one, so loading cannot clear it.
    if (plat::Ref<plat::Color> color = colorOf(value)) color_ = color;
}

void KXSmartGuidelinesSettings::loadSnapToObjects(const plat::Value& value)
{
    if (std::optional<bool> flag = flagOf(value)) snapToObjects_ = *flag;
}
