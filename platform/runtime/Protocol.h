// Interface descriptors. An interface of the system is an abstract C++ class plus one of these
// descriptors (its name and the interfaces it adopts); marker interfaces without operations have
// descriptors too. Descriptors live for the whole process.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class Protocol {
public:
    // Registers the descriptor under its name (the first one of a name is what `named` finds).
    Protocol(std::string name, std::initializer_list<const Protocol*> adopted = {});
    Protocol(const Protocol&) = delete;
    Protocol& operator=(const Protocol&) = delete;

    const std::string& name() const { return name_; }
    const std::vector<const Protocol*>& adoptedProtocols() const { return adopted_; }

    // The same descriptor, or one of the same name (the runtime's protocol equality).
    bool isEqual(const Protocol& other) const { return this == &other || name_ == other.name_; }
    // This interface or one it adopts, directly or through others.
    bool conformsTo(const Protocol& other) const;

    static const Protocol* named(std::string_view name);

private:
    std::string name_;
    std::vector<const Protocol*> adopted_;
};

} // namespace plat

// Declares an interface descriptor: QUOR_PROTOCOL(KXNodeAttributes, &KXAttributes::protocol()).
// Use inside the interface's class body; define it in one source file with QUOR_DEFINE_PROTOCOL.
#define QUOR_PROTOCOL_DECL() static const ::plat::Protocol& protocol();
#define QUOR_DEFINE_PROTOCOL(Type, Name, ...)                                                                          \
    const ::plat::Protocol& Type::protocol()                                                                           \
    {                                                                                                                  \
        static const ::plat::Protocol* p = new ::plat::Protocol(Name, { __VA_ARGS__ });                                \
        return *p;                                                                                                     \
    }                                                                                                                  \
    [[maybe_unused]] static const ::plat::Protocol& QUOR_CONCAT(quorProtocol_, __COUNTER__) = Type::protocol();

#define QUOR_CONCAT_(a, b) a##b
#define QUOR_CONCAT(a, b) QUOR_CONCAT_(a, b)
