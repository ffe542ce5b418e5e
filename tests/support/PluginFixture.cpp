// The code of a test plug-in: one registered class (named by QUOR_FIXTURE_CLASS_NAME) whose
// instances count themselves and report their end, and a static initializer that appends the
// class name to the file named by $QUOR_PLUGIN_MARKER, so that a test can tell whether this code
// ever ran.
#include "platform/runtime/Class.h"

#include <cstdio>
#include <cstdlib>

namespace {

int constructions = 0;
void (*observer)(const char*) = nullptr;

const bool markedOnLoad = [] {
    if (const char* marker = std::getenv("QUOR_PLUGIN_MARKER")) {
        if (FILE* file = std::fopen(marker, "a")) {
            std::fprintf(file, "%s\n", QUOR_FIXTURE_CLASS_NAME);
            std::fclose(file);
        }
    }
    return true;
}();

} // namespace

class QUOR_FIXTURE_CLASS : public plat::Object {
    QUOR_OBJECT(QUOR_FIXTURE_CLASS, plat::Object)
public:
    QUOR_FIXTURE_CLASS() { ++constructions; }

protected:
    ~QUOR_FIXTURE_CLASS() override
    {
        if (observer) observer("released " QUOR_FIXTURE_CLASS_NAME);
    }
};

QUOR_DEFINE_CLASS(QUOR_FIXTURE_CLASS, QUOR_FIXTURE_CLASS_NAME)

extern "C" {
int quor_plugin_fixture_constructions(void);
void quor_plugin_fixture_set_observer(void (*callback)(const char*));
bool quor_plugin_fixture_marked(void);
}

int quor_plugin_fixture_constructions(void) { return constructions; }
void quor_plugin_fixture_set_observer(void (*callback)(const char*)) { observer = callback; }
bool quor_plugin_fixture_marked(void) { return markedOnLoad; }
