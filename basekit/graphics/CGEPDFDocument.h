// Debugging displays of PDF documents and pages: the document (every page) or the one page is
// written as a PDF file into the temporary folder and opened with the desktop's viewer.
//
//   CGEPDFPageShow(page);   // "… CGPDFPageRef-0x1a2b3c4d-Ab12Cd.pdf" opens in the viewer
//
// Files are made by CFEURLCreateTemporaryFileURLForObject (unique, private, named after `name`
// and `object`) and opened through CFEOpenWithDefaultApplication, so nothing is opened without a
// desktop and tests can record the file instead. Each page keeps its media box. Nothing happens
// for null; failures are not reported, and leave no file behind.
#pragma once

#include "platform/graphics/PDFPage.h"

#include <string_view>

// Every page of the document, each on a page of its media box.
void CGEPDFDocumentShowAs(const plat::PDFDocument* document, std::string_view name, const void* object);
// CGEPDFDocumentShowAs with the name "CGPDFDocumentRef" and the document as the object.
void CGEPDFDocumentShow(const plat::PDFDocument* document);

// The page on a page of its media box.
void CGEPDFPageShowAs(const plat::PDFPage* page, std::string_view name, const void* object);
// CGEPDFPageShowAs with the name "CGPDFPageRef" and the page as the object.
void CGEPDFPageShow(const plat::PDFPage* page);
