// The format versions of stack packages: the keys under which "Contents.plist" records them, and
// the limits this build declares for them. Readers of the model (the document's version checks,
// the stored forms that changed with a version) ask here.
//
// Main thread only.
#pragma once

#include "platform/runtime/Value.h"

#include <optional>
#include <string>

// Keys of the package attributes.
inline constexpr const char* KXDocumentVersionKey = "KXDocumentVersion";
inline constexpr const char* KXDocumentCompatibilityVersionKey = "KXDocumentCompatibilityVersion";
inline constexpr const char* KXDocumentCreatorVersionKey = "KXDocumentCreatorVersion";
inline constexpr const char* KXEditorVersionKey = "KXEditorVersion";
inline constexpr const char* KXMinDocumentVersionKey = "KXMinDocumentVersion";
inline constexpr const char* KXMaxDocumentCompatibilityVersionKey = "KXMaxDocumentCompatibilityVersion";

// The limits of the "KXDocumentType" declaration (Info.plist "CFBundleDocumentTypes"): empty
// text when there is no such declaration, nothing when it lacks the key.
std::optional<std::string> KXCurrentDocumentVersion();
std::optional<std::string> KXCurrentDocumentCompatibilityVersion();
std::optional<std::string> KXMinDocumentVersion();
std::optional<std::string> KXMaxDocumentCompatibilityVersion();
// The declaration the limits are read from, in place of the bundles' (tests, a program with its
// own); nothing goes back to the bundles. Forgets what was read.
void KXSetDocumentTypeDeclarationOverride(std::optional<plat::Value> declarations);
