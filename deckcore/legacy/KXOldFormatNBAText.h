// How the plug-in actions of older stacks read their texts: numbers the way the older product
// read them (leading blanks skipped, the longest number at the start taken, 0 without one),
// and the splits and case changes their parameters need.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The integer at the start of the text (after blanks), 0 without one; clamped to 32 bits.
int32_t KXOldFormatNBAIntValue(std::string_view text);
// The decimal number at the start of the text (after blanks), 0 without one.
double KXOldFormatNBADoubleValue(std::string_view text);
// The decimal number at the start of the text (after blanks), nothing without one.
std::optional<double> KXOldFormatNBAScanDouble(std::string_view text);

// Every piece between separators, empty pieces kept.
std::vector<std::string> KXOldFormatNBASplit(std::string_view text, std::string_view separator);
// The words between blanks, runs of blanks counting as one, none empty.
std::vector<std::string> KXOldFormatNBAWords(std::string_view text);
// Every run of blanks made one blank.
std::string KXOldFormatNBACollapseSpaces(std::string_view text);
std::string KXOldFormatNBAUpper(std::string_view text);
std::string KXOldFormatNBALower(std::string_view text);
// Without the leading and trailing characters of `set`.
std::string KXOldFormatNBATrim(std::string_view text, std::string_view set);
// The pieces joined with `separator`.
std::string KXOldFormatNBAJoin(const std::vector<std::string>& pieces, std::string_view separator);
