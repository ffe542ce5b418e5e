// Limits of attribute values (the smallest and largest size of an object, and the like).
//
// An object may answer a limit itself through an operation named after the attribute getter and
// the limit ("quorSizeMaxValue" for the getter "quorSize" and the limit "Max"); otherwise the
// limit comes from the constraints table, the property list "KXValueConstraints" among the
// resources of the Deckcore bundle (the file deckcore/resources/KXValueConstraints.plist of the
// source tree, which the install puts into that bundle's resource folder). The table's keys are
// "<getter or class prefix><Min|Max>Value"; "KXDefaultMinValue" and "KXDefaultMaxValue" are the
// fallbacks. Size limits are size strings ("{w, h}"), single limits numbers or numeric strings.
//
// A missing resource leaves the table empty: every table lookup then answers nothing, while an
// object's own limit operations still answer.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Value.h"

#include <optional>
#include <string>

inline constexpr const char* KXValueConstraintsResourceName = "KXValueConstraints";

class KXValueConstraints : public plat::Object {
    QUOR_OBJECT(KXValueConstraints, plat::Object)
public:
    // The table read from the Deckcore bundle on first use, kept for the life of the process.
    static KXValueConstraints* sharedConstraints();
    // A table read from a property-list file (null table when it cannot be read as a dictionary).
    static plat::Ref<KXValueConstraints> constraintsWithContentsOfFile(const std::string& path);

    // `table` must be a dictionary; anything else is an empty table.
    explicit KXValueConstraints(plat::Value table = {});

    // The table (null when the resource is missing).
    const plat::Value& constraintsDictionary() const { return table_; }
    // The table's value for `key`, else that of "KXDefaultMaxValue" (null without either).
    plat::Value constraintForKey(const std::string& key) const;
    // The value of `key` itself, without fallback (null when absent).
    plat::Value exactConstraintForKey(const std::string& key) const;

    // `constraintForKey` read as a size string / as a number (or numeric string); nothing when the
    // value is not of that form or not finite.
    std::optional<plat::Size> sizeConstraintForKey(const std::string& key) const;
    std::optional<float> floatConstraintForKey(const std::string& key) const;

protected:
    ~KXValueConstraints() override = default;

private:
    plat::Value table_;
};
