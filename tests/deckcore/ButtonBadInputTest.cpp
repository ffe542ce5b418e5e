// Stored values a button or control should never have been given, read from its stored form:
// each row reads without a crash or a sanitizer report and gives the stated value. Values out of
// range are kept and written back as read (a later version may know them); values that would
// make the object unusable are refused and the default stays.
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/buttons/KXButtonObjectBackground.h"
#include "deckcore/buttons/KXButtonObjectData.h"
#include "deckcore/buttons/KXCustomButtonsSharedProvider.h"
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/node/KXNodeDataProvider.h"
#include "deckcore/util/coding/EXCodingContext.h"
#include "platform/runtime/AutoreleasePool.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

plat::Dictionary stored(const plat::Object* object)
{
    plat::Value value = extraDictionaryRepresentationWithCodingContext(object, EXCodingContext::defaultCodingContext());
    return value.isDictionary() ? value.asDictionary() : plat::Dictionary();
}

template <class T> plat::Ref<T> loaded(const plat::Dictionary& dictionary)
{
    return plat::objectCast<T>(objectWithExtraDictionary(plat::Object::classObject(), plat::Value(dictionary)));
}

} // namespace

TEST(ButtonBadInput, StoredValuesOutOfRangeReadWithoutHarm)
{
    plat::AutoreleasePool pool;
    const std::pair<const char*, std::function<void()>> rows[] = {
        { "control size 7 and image position 9 are kept and written back",
            [] {
                auto square = plat::make<KXSystemSquareButtonData>();
                plat::Dictionary d = stored(square.get());
                ASSERT_FALSE(d.empty());
                square->setControlSize(7);
                square->setImagePosition(9);
                auto read = loaded<KXSystemSquareButtonData>(stored(square.get()));
                ASSERT_TRUE(read);
                EXPECT_EQ(read->controlSize(), 7);
                EXPECT_EQ(read->imagePosition(), 9);
                EXPECT_EQ(stored(read.get()), stored(square.get()));
            } },
        { "a background style naming neither style: no background, size zero, written back as read",
            [] {
                auto button = plat::make<KXButtonObjectData>();
                plat::Dictionary d = stored(button.get());
                d.set("backgroundStyle", plat::Value("Foo"));
                d.set("sizeAsString", plat::Value("{120, 40}"));
                auto read = loaded<KXButtonObjectData>(d);
                ASSERT_TRUE(read);
                EXPECT_EQ(read->backgroundStyle(), "Foo");
                EXPECT_EQ(read->background(), nullptr);
                EXPECT_EQ(read->buttonType(), "");
                EXPECT_EQ(read->size(), plat::Size());
                EXPECT_EQ(stored(read.get())["backgroundStyle"], plat::Value("Foo"));
            } },
        { "a textured face whose design is missing has no parts and keeps the defaults",
            [] {
                auto provider = plat::make<KXCustomButtonsSharedProvider>();
                plat::Ref<KXUID> unknown = KXUID::UID();
                for (int part = 0; part < 9; ++part)
                    EXPECT_EQ(provider->backgroundImagePartForButtonWithMediaUID(unknown.get(), part), nullptr);
                EXPECT_TRUE(provider->canResizeVerticallyBackgroundForButtonWithMediaUID(unknown.get()));
                EXPECT_FALSE(provider->shouldTileMiddleBackgroundPartsForButtonWithMediaUID(unknown.get()));
                // A textured background of a button without an icon asks for no design at all.
                auto system = plat::make<KXButtonObjectSystemBackground>();
                system->setSystemButtonType(KXTexturedBackgroundSystemButtonType);
                for (int part = 0; part < 9; ++part) EXPECT_EQ(system->backgroundImagePartForType(part), nullptr);
            } },
    };
    for (const auto& [name, row] : rows) {
        SCOPED_TRACE(name);
        row();
    }
}
