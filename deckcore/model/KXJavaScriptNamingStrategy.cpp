#include "deckcore/model/KXJavaScriptNamingStrategy.h"

#include "deckcore/util/objects/KXUID.h"

QUOR_DEFINE_CLASS(KXJavaScriptNamingStrategy, "KXJavaScriptNamingStrategy")

namespace {

// The lexer's answer to a by-name question, when a lexer class is registered and answers it.
plat::Value askLexer(const char* selector, const plat::Value& argument = {})
{
    const plat::Class* lexer = KXJavaScriptNamingStrategy::lexerClass();
    if (!lexer || !lexer->respondsTo(plat::Sel(selector))) return {};
    plat::Ref<plat::Object> instance = lexer->make();
    if (!instance) return {};
    return argument.isNull() ? instance->perform(plat::Sel(selector))
                             : instance->perform(plat::Sel(selector), argument);
}

} // namespace

KXJavaScriptNamingStrategy* KXJavaScriptNamingStrategy::defaultNamingStrategy()
{
    static KXJavaScriptNamingStrategy* shared = plat::make<KXJavaScriptNamingStrategy>().leak();
    return shared;
}

const plat::Class* KXJavaScriptNamingStrategy::lexerClass()
{
    static const plat::Class* lexer = plat::Class::named("KXJavaScriptLexer");
    return lexer;
}

std::string KXJavaScriptNamingStrategy::mechanicPrefix()
{
    plat::Value answer = askLexer("mechanicPrefix");
    return answer.isString() ? answer.asString() : std::string("$");
}

bool KXJavaScriptNamingStrategy::isMechanicIdentifier(const std::string& identifier)
{
    plat::Value answer = askLexer("isMechanicIdentifier:", plat::Value(identifier));
    if (answer.isNumber()) return answer.asBool();
    const std::string prefix = mechanicPrefix();
    return !prefix.empty() && identifier.compare(0, prefix.size(), prefix) == 0;
}

std::string KXJavaScriptNamingStrategy::mechanicNameForObjectName(const std::string& name) const
{
    return name.empty() ? name : prefix() + name;
}

std::string KXJavaScriptNamingStrategy::objectNameForMechanicName(const std::string& identifier) const
{
    if (!isMechanicIdentifier(identifier)) return identifier;
    return identifier.substr(std::min(identifier.size(), prefix().size()));
}

std::string KXJavaScriptNamingStrategy::scriptValueForUID(const KXUID* uid)
{
    std::string text = uid ? uid->stringValue() : std::string();
    for (char& c : text)
        if (c == '-') c = '_';
    return mechanicPrefix() + "_" + text;
}

std::string KXJavaScriptNamingStrategy::regularExpressionPatternForUIDName() const
{
    // GCC 12 falsely reports an overlapping copy (-Wrestrict) for a one-letter string literal put
    // before a string (or assigned to one), so the letter goes in as a char.
    return '[' + mechanicPrefix() + "]_[A-Z0-9]{8}_[A-Z0-9]{4}_[A-Z0-9]{4}_[A-Z0-9]{4}_[A-Z0-9]{12}.*";
}

std::string KXJavaScriptNamingStrategy::lettersCharacterSet() const
{
    return "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
}

std::string KXJavaScriptNamingStrategy::validCharactersForIdentifiers() const
{
    return "_$" + digitsCharacterSet() + lettersCharacterSet();
}

std::string KXJavaScriptNamingStrategy::validBeginningCharactersForIdentifiers() const
{
    return "_$" + lettersCharacterSet();
}

std::string KXJavaScriptNamingStrategy::validBeginningCharactersForMechanicIdentifiers() const
{
    // GCC 12 falsely reports an overlapping copy (-Wrestrict) for a one-letter string literal put
    // before a string (or assigned to one), so the letter goes in as a char.
    return '_' + lettersCharacterSet();
}
