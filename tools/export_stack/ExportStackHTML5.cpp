#include "tools/export_stack/ExportStack.h"

#include <cstdio>

int exportStackHTML5(const std::filesystem::path& stack, const std::filesystem::path& outputFolder)
{
    std::fprintf(stderr, "export_stack: --html5 is not built yet (%s -> %s)\n", stack.c_str(), outputFolder.c_str());
    return 1;
}
