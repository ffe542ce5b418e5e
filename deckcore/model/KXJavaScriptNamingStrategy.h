// How objects are named in scripts. A script reaches an object by its name with the mechanic
// prefix "$" in front ("$Ball"), and by a name drawn from its identifier ("$_" and the
// identifier's text with "_" for "-"). A script engine with a lexer class of its own
// ("KXJavaScriptLexer", registered by name) may supply the prefix and the identifier test;
// no deliverable of this system has one, so the built-in rule applies.
#pragma once

#include "platform/runtime/Class.h"

#include <string>

class KXUID;

class KXJavaScriptNamingStrategy : public plat::Object {
    QUOR_OBJECT(KXJavaScriptNamingStrategy, plat::Object)
public:
    static KXJavaScriptNamingStrategy* defaultNamingStrategy();

    // "$".
    std::string prefix() const { return mechanicPrefix(); }
    // The empty name unchanged, else the prefix and the name.
    std::string mechanicNameForObjectName(const std::string& name) const;
    // The identifier without its leading prefix when it has one.
    std::string objectNameForMechanicName(const std::string& identifier) const;
    bool isMechanicIdentifierInstance(const std::string& identifier) const { return isMechanicIdentifier(identifier); }

    // The lexer's answers when a lexer class is registered, else "$" and a prefix test.
    static std::string mechanicPrefix();
    static bool isMechanicIdentifier(const std::string& identifier);
    static const plat::Class* lexerClass();

    // The script name of an object with the identifier: the prefix, "_", then the identifier's
    // text with every "-" replaced by "_".
    static std::string scriptValueForUID(const KXUID* uid);
    // A regular expression (ECMAScript) that such names match: "[$]_" and five groups of
    // 8, 4, 4, 4 and 12 upper-case letters or digits joined by "_", then anything.
    std::string regularExpressionPatternForUIDName() const;

    char16_t validFirstCharacterForMechanicIdentifier() const { return u'_'; }
    // The character sets, as the characters they hold.
    std::string lettersCharacterSet() const;
    std::string nonZeroDigitsCharacterSet() const { return "123456789"; }
    std::string digitsCharacterSet() const { return "0123456789"; }
    std::string validCharactersForIdentifiers() const;
    std::string validBeginningCharactersForIdentifiers() const;
    std::string validBeginningCharactersForMechanicIdentifiers() const;
};
