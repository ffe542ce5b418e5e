// The interface of objects that write themselves into a keyed archive and read themselves back.
//
//   class KXThing : public plat::Object, public plat::Coding {
//       QUOR_OBJECT(KXThing, plat::Object)
//   public:
//       void encodeWithCoder(plat::KeyedArchiver& coder) const override
//       {
//           coder.encodeValue(name_, "name");
//           coder.encodeInt(count_, "count");
//       }
//       bool initWithCoder(plat::KeyedUnarchiver& coder) override
//       {
//           name_ = coder.decodeValue("name").asString();
//           count_ = coder.decodeInt("count");
//           return true;
//       }
//   };
//   QUOR_DEFINE_CLASS(KXThing, "KXThing", [](plat::Class& c) { c.adopt(plat::Coding::protocol()); })
//
// The unarchiver makes the instance by class name (the class must be registered, with a
// factory) and then calls `initWithCoder` on it; answering false makes the decoding of that
// object fail. Archives read from files name the classes they may make (see KeyedUnarchiver).
#pragma once

#include "platform/runtime/Protocol.h"

namespace plat {

class KeyedArchiver;
class KeyedUnarchiver;

class Coding {
public:
    QUOR_PROTOCOL_DECL()

    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
    virtual bool initWithCoder(KeyedUnarchiver& coder) = 0;

protected:
    virtual ~Coding() = default;
};

} // namespace plat
