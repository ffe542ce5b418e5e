// export_stack: a test tool (built with the tests, never installed) that drives the exports of a
// saved stack, which the system itself leaves to the authoring application:
//
//   export_stack STACK --tablet OUT            the stack package as a tablet package (a zip file)
//   export_stack --import-tablet IN OUT        a tablet package (zip file or folder) as a stack package
//   export_stack STACK --html5 OUTDIR          the HTML5 form of the stack (ExportStackHTML5.cpp)
//
// Each prints a line naming what went wrong on standard error and exits non-zero on failure; the
// export runs without asking anything (alerts go to the log and take their first button).
#pragma once

#include "deckcore/document/KXDocumentStoring.h"

#include <filesystem>

namespace exportstack {

// The stack package at `path` read through the document layer; null (with a message printed) when
// it cannot be read.
plat::Ref<KXDocumentStoring> openStack(const std::filesystem::path& path);
// Starts the toolkit when there is a display, for the pictures of system controls; call it after
// any check whose alert would wait for an answer.
void startToolkitIfDisplayed();

} // namespace exportstack

// Writes the HTML5 form of the stack package `stack` into the folder `outputFolder`; 0 on success,
// else non-zero with a message on standard error.
int exportStackHTML5(const std::filesystem::path& stack, const std::filesystem::path& outputFolder);
