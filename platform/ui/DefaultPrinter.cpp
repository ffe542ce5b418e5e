// The default printer through libcups: the default destination (the user's lpoptions, the
// LPDEST and PRINTER variables, then the scheduler's default) and its "printer-make-and-model".
#include "platform/ui/DefaultPrinter.h"

#include "platform/foundation/Thread.h"

#include <cups/cups.h>

namespace plat {

namespace {

std::function<std::string()>& queryForTesting()
{
    static std::function<std::string()> query;
    return query;
}

} // namespace

std::string defaultPrinterMakeAndModel()
{
    QUOR_ASSERT_MAIN_THREAD("defaultPrinterMakeAndModel");
    if (queryForTesting()) return queryForTesting()();
    cups_dest_t* destination = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (!destination) return {};
    std::string makeAndModel;
    if (const char* value = cupsGetOption("printer-make-and-model", destination->num_options, destination->options))
        makeAndModel = value;
    cupsFreeDests(1, destination);
    return makeAndModel;
}

void setDefaultPrinterQueryForTesting(std::function<std::string()> query) { queryForTesting() = std::move(query); }

} // namespace plat
