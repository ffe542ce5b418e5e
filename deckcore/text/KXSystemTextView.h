// A text-view object on a card: styled text in a scrollable platform text view, which the player's
// user may select, edit and scroll as its flags allow, with an optional border, scroller and
// background. Switched to the rotatable kind it is the same text without scroller, border,
// background or editing, rotated and flipped like a picture (`defaultObject` is of that kind).
//
// The settings live in the node data (KXSystemTextViewData), the styled text in a KXText the
// object owns (it is the text's owner, KXTextOwning). Setters write the node data first and then
// bring the live views in step; the model never depends on the views existing. Setting a text
// looks for web and mail addresses in it and makes hypertext links of them (+LinkDetection.cpp).
//
// Split by concern: KXSystemTextView.cpp (creation, constants, interfaces handed out, text
// operations), +Attributes.cpp (the settings), +Coding.cpp (stored form), +Exchange.cpp (exchange
// XML and the web export), +LinkDetection.cpp, +Views.cpp (live and placeholder views, scrolling,
// the kind switch).
#pragma once

#include "deckcore/controls/KXSystemObject.h"
#include "deckcore/controls/KXSystemViewManager.h"
#include "deckcore/model/KXGenericFontAttributes.h"
#include "deckcore/model/KXNodePrimarySetup.h"
#include "deckcore/model/KXSystemTextViewAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/text/KXScrollView.h"
#include "deckcore/text/KXText.h"
#include "deckcore/text/KXTextViewDrawingLayout.h"
#include "deckcore/util/coding/KXXMLElement.h"
#include "platform/ui/View.h"

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace plat {
class PlatformImage;
} // namespace plat
class KXScrollView;
class KXSystemTextViewData;
class KXTextViewDrawingLayout;
class KXSystemViewManager;

// While set (only a host sets it), no live or placeholder views are made.
extern bool KXTextIsViewCreationDisabled;

// Sets KXTextIsViewCreationDisabled for its lifetime and puts the previous value back: while a text
// view is set up or loaded, no view is made; its views are made when first asked for, from the
// settings, text and size it has then (laid out once instead of after every setting).
class KXTextViewCreationSuspension {
public:
    KXTextViewCreationSuspension() { KXTextIsViewCreationDisabled = true; }
    ~KXTextViewCreationSuspension() { KXTextIsViewCreationDisabled = was_; }
    KXTextViewCreationSuspension(const KXTextViewCreationSuspension&) = delete;
    KXTextViewCreationSuspension& operator=(const KXTextViewCreationSuspension&) = delete;

private:
    bool was_ = KXTextIsViewCreationDisabled;
};

// The text style new text views take: the style last given to a text view while remembering was
// on. One per process, made on first use.
class KXSystemTextViewAttributesSharedProvider : public plat::Object {
    QUOR_OBJECT(KXSystemTextViewAttributesSharedProvider, plat::Object)
public:
    static KXSystemTextViewAttributesSharedProvider* systemTextViewAttributesSharedProvider();

    // Empty until set.
    const plat::Dictionary& sharedSystemTextViewAttributes() const { return attributes_; }
    void setSharedSystemTextViewAttributes(const plat::Dictionary& attributes) { attributes_ = attributes; }
    float spaceBetweenCharacters() const { return spaceBetweenCharacters_; }
    void setSpaceBetweenCharacters(float spacing) { spaceBetweenCharacters_ = spacing; }

    KXSystemTextViewAttributesSharedProvider() = default;

protected:
    ~KXSystemTextViewAttributesSharedProvider() override = default;

private:
    plat::Dictionary attributes_;
    float spaceBetweenCharacters_ = 0;
};

// What a host may give as the delegate of a text-view object to limit the length of its texts.
class KXTextLengthLimiting {
public:
    virtual ~KXTextLengthLimiting() = default;
    // The text as it may be taken, or null to leave the text as it was.
    virtual plat::Ref<plat::AttributedString> stringOfPermittedLengthFromString(const plat::AttributedString& text) = 0;
};

class KXSystemTextView : public KXSystemObject,
                         public virtual KXSystemTextViewAttributes,
                         public virtual KXSystemTextViewFontTraitsAttributes,
                         public virtual KXDefaultSizeSubattributes,
                         public virtual KXNodePrimarySetup,
                         public virtual KXSystemTextViewExportAttributes,
                         public virtual KXStringValueAttribute,
                         public KXTextOwning,
                         public KXSystemViewManagerDelegate {
    QUOR_OBJECT(KXSystemTextView, KXSystemObject)
public:
    KXSystemTextView();

    // MARK: Creation (KXSystemTextView.cpp)
    // Rotatable, empty, left-aligned, with the default name and the remembered style (else the
    // default font of new rotatable texts) and the remembered character spacing.
    static plat::Ref<KXSystemTextView> defaultObject();
    const plat::Class& nodeDataClass() const override;
    KXSystemTextViewData* textViewData();
    plat::Dictionary defaultUnitClassNames() const override;
    void initUserObject() override;
    // Interfaces whose attribute changes come from the text (built once).
    static const std::set<const plat::Protocol*>& textImplementationInterfaces();
    void postProcessAfterCreationFromGroupObject(KXConcreteCardObject* source) override;
    // The styled text, made on first use with the object as its owner.
    KXText* textObject();

    // MARK: Constants and sizing
    plat::Size defaultSize() const override { return { 89, 97 }; }
    // Width and height are set by the user (3).
    int64_t quorAutoresizingMode() const { return 3; }
    void quorAutoSizeToFitText() { }
    bool quorWidthSetByUser() const { return true; }
    bool quorHeightSetByUser() const { return true; }
    void setQuorWidthSetByUser(bool) { }
    void setQuorHeightSetByUser(bool) { }
    // The object's size with the width rounded up to a whole number, neither side fixed.
    KXTextObjectAutoresizingOptions quorAutoresizingOptions();
    // 2 right-aligned (keeps the right edge), 4 centred (keeps the centre), 0 otherwise.
    int64_t stickyHorizontalSideForAutoresizing();
    bool canFlipHorizontally() const override;
    bool canFlipVertically() const override;
    bool canRotate() const override;
    // Only while neither editable nor selectable.
    bool canBeDraggable() override;
    bool canBeResizable() override;
    bool canBeRotatable() override;
    // A size string ("{w, h}") of the value constraints, for a view with or without scroller.
    std::string quorSizeMinValue();
    // The value-constraints key of the minimum size.
    const char* quorSizeMinValueKey();
    std::vector<std::string> nameBaseTemplates() override;
    static uint64_t minimumDetectableLinkLength() { return 7; }

    // MARK: Interfaces handed out
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;
    plat::Object* queryInteractivePlayerItem() override;
    plat::Object* queryTextViewObjectHitTester() override { return queryDefaultHitTester(); }

    // MARK: The background as a picture (+VisualExtensions.cpp), for exports that cannot draw it
    // NO for a transparent view; YES for a pattern colour or a translucent one (alpha below 1 by
    // more than the near-equality allows).
    bool needsToStoreBackgroundAsImage();
    // A picture filled with the background colour, as large as the view and its text laid out at
    // the view's width, and as its bounds; null when it has no area.
    plat::Ref<plat::PlatformImage> imageFromBackground();

    // MARK: Settings (+Attributes.cpp)
    bool isRotatableText() override;
    uint64_t borderType() override;
    uint64_t scrollBarSize();
    uint64_t quorScrollBarControlSize() override { return scrollBarSize(); }
    bool isSelectable() override;
    bool isEditable() override;
    bool hasVerticalScroller() override;
    bool isScrollable() override;
    bool isTransparent() override;
    plat::Color* backgroundColor() override;

    void setBorderType(uint64_t type) override;
    void setQuorScrollBarControlSize(uint64_t size) override;
    // No undo, no announcement.
    void setScrollBarSize(uint64_t size);
    void setEditableAndSelectable(bool flag);
    void setSelectable(bool flag) override;
    void setEditable(bool flag) override;
    void setEditableSetByUser(bool flag, bool byUser) override;
    void setScrollable(bool flag) override;
    void setHasVerticalScroller(bool flag) override;
    void setTransparent(bool flag) override;
    // Null stores white at alpha 0.57.
    void setBackgroundColor(plat::Color* color) override;
    void setQuorTextFilePath(const std::string& path) override;
    void setTextFilePath(const std::optional<std::string>& path);
    const std::optional<std::string>& quorTextFilePath() const { return path_; }

    // MARK: Text (KXSystemTextView.cpp)
    plat::Ref<plat::AttributedString> quorText() override;
    std::string quorPlainText() override;
    std::string quorStringValue() override;
    std::string objectString() { return quorStringValue(); }
    plat::Ref<plat::AttributedString> quorAttributedStringValue() { return quorText(); }
    // Keeps the typing attributes of an emptied text; looks for addresses in the new text.
    void setQuorText(const plat::AttributedString& text) override;
    // The same without the search: for a host writing back what a live view shows after each
    // keystroke, whose addresses its view's `textViewWillInsertText` finds as words end (a search
    // of the whole text would take every prefix of an address being typed for one).
    void setQuorTextFromLiveView(const plat::AttributedString& text);
    void setQuorAttributedStringValue(const plat::AttributedString& text) { setQuorText(text); }
    void setQuorPlainText(const std::string& text) override;
    // A plain text in no attributes.
    void setQuorStringValue(const std::string& text);
    void setQuorPlainStringValue(const std::string& text) { setQuorStringValue(text); }
    void setObjectString(const std::string& text) { setQuorStringValue(text); }
    // Only while the object is empty.
    void setQuorTextAttributes(const plat::Dictionary& attributes);
    // Each range in turn (on the text as the previous ones left it): cut at the end of the text,
    // skipped when it starts past it. One step, no link check.
    void replaceObjectStringInRanges(const std::string& string, const std::vector<plat::Range>& ranges);
    void replaceTextInRangeWithAttributedString(plat::Range range, const plat::AttributedString& text) override;
    void applyQuorTextAttributesDictionary(const plat::Dictionary& attributes) override;
    plat::Dictionary quorTextAttributes() override;
    bool isEmpty() const { return isEmpty_; }
    void setIsEmpty(bool flag) { isEmpty_ = flag; }

    // MARK: Fonts and style
    // Forwarded to the text (KX_TEXT_STYLE_OPERATIONS, KXText.h). The setters of the font, its
    // family, size, boldness and italics, the font panel's changes, the text colour, underline,
    // alignment, shadow and character spacing also remember the style; the text colour is
    // announced on the object.
    plat::Ref<plat::Font> font() override;
    void setFont(plat::Font* font) override;
    KX_TEXT_STYLE_OPERATIONS
    plat::Ref<plat::Color> quorSolidColor() { return textColor(); }
    void setQuorSolidColor(plat::Color* color) { setTextColor(color); }
    void setQuorDroppedSolidColor(plat::Color* color) { setBackgroundColor(color); }

    // MARK: Remembering the style for new text views
    void rememberTextStyleAttributes();
    void setShouldRememberTextStyleAttributes(bool flag) { shouldRememberTextStyleAttributes_ = flag; }
    bool shouldRememberTextStyleAttributes() const { return shouldRememberTextStyleAttributes_; }
    void removeJustifyAlignmentFromAppleChanceryFont();

    // MARK: Other
    void performPrimarySetupOnCard(KXCard* card) override;
    // Within 1e-4 of 0 or of a full turn.
    bool isRotationAngleZero();
    bool isQuorEqual(KXNode* other) override;
    // The base's, with "kMDItemTextContent" added when missing.
    std::vector<std::string> supportedMDAttributes() override;
    // For "kMDItemTextContent" the base's values and then the object's string.
    plat::Array valuesForMDAttribute(const std::string& attribute) override;
    // The objects that share this object's node data, the receiver included.
    std::vector<KXSystemTextView*> allGroupTextViewObjects();

    // MARK: Stored form (+Coding.cpp)
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    void loadExtraDictionaryRepresentationWithCodingContext(
        const plat::Value& dictionary, const EXCodingContext* context) override;
    // "rotatable" first, the remembering off while loading, then the older documents' values, the
    // empty rule and the whole-point placement.
    void willLoadExtraDictionaryRepresentation(plat::Dictionary& dictionary, const EXCodingContext* context) override;
    void didLoadExtraDictionaryRepresentation(const EXCodingContext* context) override;
    // The keys above, registered with the class.
    static void registerStoredKeys(plat::Class& c);
    static std::vector<std::string> oldFormatKeysForExtraLoading() { return { "selectable", "scrollBarSize" }; }

    // MARK: Exchange XML and the web export (+Exchange.cpp)
    static constexpr const char* kXMLElementName = "objText";
    const char* XMLElementName() const override { return kXMLElementName; }
    bool canBeStoredAsXMLElement() const override { return true; }
    // `context` is the export's (media are added to it when it takes them).
    void storeLocalPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context) override;
    void storeSharedPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context) override;
    KXXMLElement XMLTextBehaviorElementInContext(plat::Object* context);
    void importLocalPropertiesFromXMLElementRepresentation(const KXXMLElement& element, plat::Object* context) override;
    void importSharedPropertiesFromXMLElementRepresentation(
        const KXXMLElement& element, plat::Object* context) override;
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    bool shouldBeExportedAsImage() override { return false; }
    bool willBeExportedAsImage() override;
    // The object as the player draws it, scrolled to the top and left for the moment of the
    // drawing (the positions are put back); null when it draws nothing.
    plat::Ref<plat::PlatformImage> imageForHTML5Export();
    plat::Ref<plat::AttributedString> quorTextExtendedWithMandatoryHTMLAttributes();
    // YES when every run's colour is a solid colour (the name reads the other way round).
    static bool hasNotSolidColorComponentsInString(const plat::AttributedString& text);
    bool hasUnsupportedAttribute(const std::string& attribute);
    plat::Value HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType) override;
    bool hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType) override;
    // The text as styled spans; `areColorsSolid` (may be null) is cleared by a colour CSS cannot
    // give. The characters are escaped for HTML.
    static std::string htmlStringFromAttributedString(const plat::AttributedString& text, bool* areColorsSolid);

    // MARK: Link detection (+LinkDetection.cpp)
    // A range of `text` (UTF-16 units): the first address whose prefix lies in it becomes a link
    // of the stack, named by the address as written, whose click opens it.
    void checkForQuorLinksInString(const std::u16string& text, plat::Range range);
    // What a host that makes the object its text view's delegate forwards before the view
    // inserts `text` (a string or an attributed string, typed or pasted): the view's string and
    // selection go to checkForQuorLinksBeforeInsertion. An empty text checks nothing.
    void textViewWillInsertText(KXNonOpaqueTextView* view, const plat::Value& text);
    // The same for a view's string and selection: the search runs over the word before the
    // insertion, the inserted text and the word after it, on the text as it will be. A selection
    // that starts past the end of the string searches nothing.
    void checkForQuorLinksBeforeInsertion(
        const std::u16string& string, plat::Range selection, const std::u16string& inserted);
    // The prefix ("www.", "http://"...) starting at `index`, when it ends before `end`.
    static std::optional<plat::Range> rangeOfLinkPrefixAtIndex(
        uint64_t index, const std::u16string& string, uint64_t end);
    // The first address whose prefix lies in `range`: the address to open (with the scheme
    // added for "www." and "ftp.") and, in `found`, its range as written.
    static std::optional<std::string> firstQuorLinkInString(
        const std::u16string& string, plat::Range range, plat::Range* found);

    // MARK: Live views (+Views.cpp)
    KXSystemViewManager* viewManager();
    plat::Object* systemViewManagerViewCreateIfNeeded(KXSystemViewManager* manager, bool create) override;
    plat::Ref<plat::Object> duplicatedViewForSystemManager(KXSystemViewManager* manager) override;
    plat::Object* quorSystemView() override;
    plat::Object* placeholderSystemView() override;
    plat::Ref<plat::Object> addDuplicateQuorSystemView() override;
    void removeDuplicateQuorSystemView(plat::Object* duplicate) override;
    KXNonOpaqueTextView* systemTextView() override;
    KXNonOpaqueTextView* placeholderSystemTextView() override;
    // The live scroll view, or while duplicates exist one object that writes into all of them.
    KXScrollView* enclosingScrollViewForGetAccessor();
    plat::Object* enclosingScrollViewForSetAccessor();
    // The set views of every group object (each duplicate its own entry), in group order.
    std::vector<KXScrollView*> enclosingScrollViewArrayForSetAccessor();
    KXNonOpaqueTextView* systemTextViewForGetAccessor();
    plat::Object* systemTextViewForSetAccessor();
    std::vector<KXNonOpaqueTextView*> systemTextViewArrayForSetAccessor();
    KXScrollView* KXSystemTextView_systemViewCreatingIfNeeded(bool create);
    KXScrollView* KXSystemTextView_placeholderSystemView();
    // A new scroll view from the template, or null.
    plat::Ref<KXScrollView> KXSystemTextView_createEnclosingScrollView();
    void KXSystemTextView_systemViewSynchronize();
    void KXSystemTextView_synchonizeTextOfSystemTextViewWithText(
        KXNonOpaqueTextView* textView, const plat::AttributedString& text);
    void KXSystemTextView_synchonizeTextOfSystemPlaceholderTextView();
    // The settings the attribute setters changed, written into the set views of every group
    // object and the placeholder (made when missing for the border and the scroller).
    enum class ViewSetting {
        BorderType,
        ScrollBarSize,
        EditableAndSelectable,
        Scrollable,
        VerticalScroller,
        BackgroundColor
    };
    void KXSystemTextView_updateViewsForSetting(ViewSetting setting);
    // KXTextOwning: after every change of the text.
    void textDidChange(KXText* text) override;
    void systemViewFrameDidChange();
    void systemViewDidScroll();
    void textViewDidStartScrolling();
    void textViewDidEndScrolling();
    plat::Range selectedRange() override;
    void setSelectedRange(plat::Range range) override;
    double verticalScrollPosition() override;
    void setVerticalScrollPosition(double position) override;
    double horizontalScrollPosition() override;
    void setHorizontalScrollPosition(double position) override;
    bool scrollsHorizontally() override;
    void setScrollsHorizontally(bool flag) override;
    double totalScrollAmountInPixels() override;
    double heightOfFirstLineFragments(uint64_t count) override;
    void setRotatableText(bool flag) override;
    void setRotatableTextAutoresizing(bool flag, bool autoresizing) override;
    void KXSystemTextView_setRotatableText(bool flag);

    // MARK: Drawing without live views (+Drawing.cpp)
    // Whether the live scroll view has been made (by drawing it, editing, scrolling, selecting or
    // duplicating); nothing is made by asking.
    bool hasLiveSystemView() const { return scrollView_ != nullptr; }
    // The text laid out as the live text view lays it out when drawn (as wide as the content of
    // a scroll view of the object's size rounded up, with the object's border and scroller; the
    // same layout manager), for drawing a rotatable text without making its live view. Null while
    // a live view exists (its own layout is the one shown) and for an object without area. Kept
    // until the text or the width changes.
    KXTextViewDrawingLayout* drawingLayout();

protected:
    ~KXSystemTextView() override;

private:
    friend class KXSystemTextViewTesting;

    // Announces a did-change (after a will-change) of `attribute` on the object.
    void KXSystemTextView_announce(uint32_t change, const plat::Protocol& attribute);
    // With a vertical scroller, a frame no taller than the minimum height of a view with one is
    // resized to that height (the width and the top-left corner kept).
    void KXSystemTextView_enlargeToMinimumHeightForScroller();

    plat::Ref<KXSystemViewManager> viewManager_;
    plat::Ref<KXScrollView> scrollView_;
    plat::Ref<KXScrollView> placeholderScrollView_;
    plat::Ref<KXTextViewDrawingLayout> drawingLayout_;
    plat::Ref<KXText> textObject_;
    std::optional<std::string> path_;
    plat::Rect oldBounds_;
    // Set only while the object copies its state from a peer of its card group.
    KXSystemTextView* tempPeer_ = nullptr;
    // While set, the object answers as a rotatable text whatever the node data says.
    bool enableTemporaryRotating_ = false;
    // The background colour before the object was last made transparent.
    plat::Ref<plat::Color> backgroundColor_;
    // The rotation put aside when the object left the rotatable kind (radians).
    float rotationAngle_ = 0;
    bool isEmpty_ = true;
    // The frame was widened for a scroller by the kind switch.
    bool isResizedFrame_ = false;
    bool shouldRememberTextStyleAttributes_ = false;
    // Kept between the two loading steps.
    bool rememberingBeforeLoading_ = false;
    bool loadedWithoutEmptyFlag_ = false;
    plat::Dictionary oldFormatValues_;
};
