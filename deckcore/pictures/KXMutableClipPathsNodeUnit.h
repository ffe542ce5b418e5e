// The "Border Unit" of an image object: its clip and crop paths in relative coordinates (the unit
// square of the frame, y growing downwards), served as KXMutableClipPathsAttributes through
// KXMutableClipPathsAttributesImplementation.
//
// Two containers: the clip paths (the first `initialClipPathsCount` of them initial, then the
// border outline and paths an editor added) and the crop paths (outlines of crops made with a
// changed frame). A container holds no empty path and no two equal ones (same elements); its
// changes are undoable through the unit's undo manager and announced as KXClipPathsAttribute
// (will, then did) on every host node. `setPaths` and `setInitialClipPathsCount` neither (loading,
// copying).
//
// Stored: "binaryClipPaths" (every clip path, then every crop path, binary records; absent without
// paths), "initialClipPathsCount", "cropPathsCount". Loading moves the last "cropPathsCount" paths
// to the crop container (all stay clip paths when fewer were stored), then holds
// "initialClipPathsCount" to the clip count. Paths are bezier paths here and become graphics
// paths only when drawn. Main thread only.
#pragma once

#include "deckcore/node/KXNodeUnit.h"
#include "platform/graphics/BezierPath.h"

#include <memory>
#include <optional>
#include <vector>

// The role under which image objects attach their clip-paths unit.
inline constexpr const char* KXBorderUnitRole = "Border Unit";

class KXMutableClipPathsNodeUnit;

class KXMutableClipPathsNodeUnitPathsContainer : public plat::Object {
    QUOR_OBJECT(KXMutableClipPathsNodeUnitPathsContainer, plat::Object)
public:
    using Paths = std::vector<plat::Ref<plat::BezierPath>>;

    // `unit`: not retained; its undo manager and nodes are the container's.
    explicit KXMutableClipPathsNodeUnitPathsContainer(KXMutableClipPathsNodeUnit* unit = nullptr)
        : unit_(unit)
    {
    }

    // The list, made empty first with `create`; null before.
    Paths* pathsCreateIfNeeded(bool create);
    size_t pathsCount() const { return paths_ ? paths_->size() : 0; }
    // Undoable and announced; an empty path, one with a point that is not a finite number, or one
    // equal to a held one does nothing.
    void addPath(plat::BezierPath* path);
    // Undoable and announced; an index at or past the count does nothing.
    void removePathAtIndex(size_t index);
    // Undoable and announced (null: no list).
    void setQuorPaths(const std::optional<Paths>& paths);
    // A copy of the list replaces the held one; no undo, no notice.
    void setPaths(const std::optional<Paths>& paths);
    Paths transformedPaths(const plat::AffineTransform& transform) const;
    void applyPathsAffineTransform(const plat::AffineTransform& transform);

protected:
    ~KXMutableClipPathsNodeUnitPathsContainer() override = default;

private:
    KXMutableClipPathsNodeUnit* unit_;
    std::unique_ptr<Paths> paths_;
};

class KXMutableClipPathsNodeUnit : public KXNodeUnit {
    QUOR_OBJECT(KXMutableClipPathsNodeUnit, KXNodeUnit)
public:
    using Paths = KXMutableClipPathsNodeUnitPathsContainer::Paths;

    KXMutableClipPathsNodeUnit();

    KXMutableClipPathsNodeUnitPathsContainer* clipPathsContainer() const { return clipPaths_.get(); }
    KXMutableClipPathsNodeUnitPathsContainer* cropPathsContainer() const { return cropPaths_.get(); }
    uint32_t initialClipPathsCount() const { return initialClipPathsCount_; }
    // Undoable (no notice of its own).
    void setQuorInitialClipPathsCount(uint32_t count);
    void setInitialClipPathsCount(uint32_t count);
    uint32_t cropPathsCount() const { return uint32_t(cropPaths_->pathsCount()); }
    // The count read from storage; used only while loading.
    void setCropPathsCount(uint32_t count) { storedCropPathsCount_ = count; }

    // The clip paths, then the crop paths.
    Paths allPaths() const;
    // The first `initialClipPathsCount` clip paths; nothing when the clip list was never made.
    std::optional<Paths> initialClipPaths() const;
    void addClipPath(plat::BezierPath* path);
    void addCropPath(plat::BezierPath* path);
    void applyPathsAffineTransform(const plat::AffineTransform& transform);
    void setAllClipPathsAsInitial();
    void removeAllClipPaths();
    void removeNonInitialClipPaths();

    // MARK: Stored form
    // Null without paths.
    plat::Value binaryClipPaths() const;
    // Every stored path goes to the clip container (the split follows once the counts are known).
    void setBinaryClipPaths(const plat::Value& array);
    // The last `cropPathsCount` stored paths move to the crop container when at least that many
    // clip paths are held.
    void convertOldFormatCropPathIfNeeded();

    // MARK: The unit interface
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // The stored keys; asked once before a load sets any of them.
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    // {KXClipPathsAttribute}.
    plat::Ref<NSEProtocolSet> attributes() const override;
    // {KXMutableClipPathsAttributes}, served by KXMutableClipPathsAttributesImplementation.
    plat::Ref<NSEProtocolSet> implementedQuorInterfaces() const override;
    bool implementsQuorInterface(const plat::Protocol& interface) const override;
    const plat::Class* quorImplementationClassForQuorInterface(const plat::Protocol& interface) const override;
    // A new unit with copies of both lists and the count.
    plat::Ref<plat::Object> copyObject() const override;

protected:
    ~KXMutableClipPathsNodeUnit() override = default;

private:
    friend struct KXMutableClipPathsNodeUnitStoredKeys;

    // The stored keys arrive in any order: each one loaded settles the lists again from what the
    // load has given so far (the paths split, then the initial count held to the clip count).
    void loadPaths(const plat::Value& array);
    void loadCropPathsCount(uint32_t count);
    void loadInitialClipPathsCount(uint32_t count);
    void settleLoadedPaths();

    plat::Ref<KXMutableClipPathsNodeUnitPathsContainer> cropPaths_;
    plat::Ref<KXMutableClipPathsNodeUnitPathsContainer> clipPaths_;
    uint32_t storedCropPathsCount_ = 0;
    uint32_t initialClipPathsCount_ = 0;
    // Of the load in progress.
    mutable std::optional<Paths> loadedPaths_;
    mutable uint32_t loadedInitialClipPathsCount_ = 0;
};
