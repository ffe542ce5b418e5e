// A captured call: target, operation name, arguments and result. Undo records, thread timers,
// forwarding proxies and validators keep calls in this form.
#pragma once

#include "platform/runtime/Object.h"
#include "platform/runtime/Sel.h"
#include "platform/runtime/Value.h"

#include <vector>

namespace plat {

class Invocation {
public:
    Invocation() = default;
    Invocation(Object* target, Sel selector, std::vector<Value> arguments = {})
        : target_(target)
        , selector_(selector)
        , arguments_(std::move(arguments))
    {
    }

    Object* target() const { return target_.get(); }
    void setTarget(Object* target) { target_ = target; }
    Sel selector() const { return selector_; }
    void setSelector(Sel selector) { selector_ = selector; }
    const std::vector<Value>& arguments() const { return arguments_; }
    void setArgument(size_t index, Value value)
    {
        if (index >= arguments_.size()) arguments_.resize(index + 1);
        arguments_[index] = std::move(value);
    }
    const Value& result() const { return result_; }
    void setResult(Value result) { result_ = std::move(result); }

    // Sends the call to the target (nothing without one); the answer lands in `result`.
    void invoke();
    void invokeWithTarget(Object* target);

private:
    Ref<Object> target_; // retained, as the original retained the arguments of kept calls
    Sel selector_;
    std::vector<Value> arguments_;
    Value result_;
};

} // namespace plat
