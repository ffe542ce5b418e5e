// A notification: a name, the object it is about (retained, may be null) and a user-info value
// (a dictionary, or null).
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Value.h"

#include <string>

namespace plat {

class Notification : public Object {
    QUOR_OBJECT(Notification, Object)
public:
    explicit Notification(std::string name, Object* object = nullptr, Value userInfo = {})
        : name_(std::move(name))
        , object_(object)
        , userInfo_(std::move(userInfo))
    {
    }

    const std::string& name() const { return name_; }
    Object* object() const { return object_.get(); }
    const Value& userInfo() const { return userInfo_; }

    std::string description() const override;

private:
    std::string name_;
    Ref<Object> object_;
    Value userInfo_;
};

} // namespace plat
