// Broken reference-counting contracts stop the process where assertions are live, instead of
// corrupting memory that fails somewhere else later.
#include "platform/runtime/Assert.h"
#include "platform/runtime/Object.h"

#include <cstddef>
#include <gtest/gtest.h>
#include <new>

using namespace plat;

namespace {

// An object whose storage outlives it: a release after its end reads the zero count the last
// release left, where a real freed object would first meet the address sanitizer.
alignas(std::max_align_t) unsigned char gOutlivingStorage[64];

class Outliving : public Object {
public:
    static void* operator new(size_t size)
    {
        if (size > sizeof gOutlivingStorage) throw std::bad_alloc();
        return gOutlivingStorage;
    }
    static void operator delete(void*) { }
};

// A stale pointer's release reaches the root's: called here directly, since a sanitized build
// clears the vptr of an ended object (and reports calls through it) before the count is read.
__attribute__((no_sanitize("vptr"))) void releaseAgain(const Object* object) { object->Object::release(); }

void releaseAfterTheEnd()
{
    const Object* object = new Outliving();
    object->release(); // the last reference: the object ends here
    releaseAgain(object);
}

void dereferenceNull()
{
    Ref<Object> none;
    (void)none->retainCount();
}

TEST(ContractCheckDeathTest, ReferenceContractsAbortWhenBroken)
{
    if (!assertionsEnabled) GTEST_SKIP() << "assertions are compiled out of this build";
    EXPECT_DEATH(releaseAfterTheEnd(), "contract broken: .*released an object whose count is already zero");
    EXPECT_DEATH(dereferenceNull(), "contract broken: .*dereferenced a null Ref");
}

} // namespace
