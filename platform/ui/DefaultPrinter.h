// The printing system's default printer (CUPS), as the print commands ask whether one is usable.
//
// Main thread only.
#pragma once

#include <functional>
#include <string>

namespace plat {

// The make and model of the default destination of the printing system; empty when there is no
// default destination, the printing system cannot be reached, or the destination names none.
std::string defaultPrinterMakeAndModel();
// Whether a usable printer exists: a default destination with a make and model.
inline bool hasUsablePrinter() { return !defaultPrinterMakeAndModel().empty(); }

// Tests: answers in place of the printing system (empty: the printing system's answer again).
void setDefaultPrinterQueryForTesting(std::function<std::string()> query);

} // namespace plat
