// The exchange-XML element and the web-export dictionary of a text-view object.
#include "deckcore/text/KXSystemTextView.h"

void KXSystemTextView::storeLocalPropertiesInXMLElementRepresentation(KXXMLElement&, plat::Object*) { }
void KXSystemTextView::storeSharedPropertiesInXMLElementRepresentation(KXXMLElement&, plat::Object*) { }
KXXMLElement KXSystemTextView::XMLTextBehaviorElementInContext(plat::Object*) { return { "textBehavior", {}, {} }; }
void KXSystemTextView::importLocalPropertiesFromXMLElementRepresentation(const KXXMLElement&, plat::Object*) { }
void KXSystemTextView::importSharedPropertiesFromXMLElementRepresentation(const KXXMLElement&, plat::Object*) { }
plat::Value KXSystemTextView::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    return KXSystemObject::HTML5DictionaryRepresentationInContext(context);
}
bool KXSystemTextView::willBeExportedAsImage() { return false; }
plat::Ref<plat::Object> KXSystemTextView::imageForHTML5Export() { return nullptr; }
plat::Ref<plat::AttributedString> KXSystemTextView::quorTextExtendedWithMandatoryHTMLAttributes() { return quorText(); }
bool KXSystemTextView::hasNotSolidColorComponentsInString(const plat::AttributedString&) { return true; }
bool KXSystemTextView::hasUnsupportedAttribute(const std::string&) { return false; }
plat::Value KXSystemTextView::HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType)
{
    return KXSystemObject::HTML5UnsupportedFeaturesForDocumentType(documentType);
}
bool KXSystemTextView::hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType)
{
    return KXSystemObject::hasUnsupportedHTML5FeaturesForDocumentType(documentType);
}
std::string KXSystemTextView::htmlStringFromAttributedString(const plat::AttributedString&, bool* areColorsSolid)
{
    if (areColorsSolid) *areColorsSolid = true;
    return {};
}
