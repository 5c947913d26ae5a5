// The browser's events reaching the toolbar window, and a marked number's behaviour in a page of the element
// model: its events connected by tag, a click and the context menu's choice posted as dial requests.
#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>

#include "browsertoolbar/PageEvents.h"
#include "browsertoolbar/ToolbarIds.h"
#include "browsertoolbar/tests/toolbar_fixture.h"
#include "platform/ui/message_window.h"

namespace {

namespace com = platform::com;
namespace ui = platform::ui;
using namespace platform::browser;
using namespace toolbar_testing;
using platform::com::Argument;

// A window that records what is posted to it and takes the dial requests it gets.
class Recorder : public ui::MessageWindow {
 public:
  // Attaching gives the recorder a real handle to post to. Destroy is called in this destructor
  // because virtual calls still reach Recorder here, which they no longer do once the base
  // destructor runs.
  Recorder() { Attach(new QWidget); }
  ~Recorder() override { Destroy(); }
  // The request is null for every message but WM_HIGHLIGHT_ACTION. The unique_ptr owns it, so
  // clearing posts also frees the requests.
  struct Post {
    uint32_t message;
    WPARAM wparam;
    LPARAM lparam;
    std::unique_ptr<HighLightNumberInfo> request;
  };
  std::vector<Post> posts;

 protected:
  intptr_t WindowProc(uint32_t message, WPARAM wparam, LPARAM lparam) override {
    // Creation and destruction are left out, so that posts holds only what a test provoked and its
    // size can be compared exactly.
    if (message == ui::kMsgCreate || message == ui::kMsgDestroy) return 0;
    // A dial request travels as an object registered under the window's handle, with wparam to
    // find it again. Taking it on receipt moves its ownership into the record.
    posts.push_back({message, wparam, lparam,
                     message == toolbar::WM_HIGHLIGHT_ACTION
                         ? platform::TakePostedObject<HighLightNumberInfo>(GetSafeHwnd(), wparam)
                         : nullptr});
    return 0;
  }
};

// Gives each test a second window beside the sited band's toolbar. Events aimed at main can be
// inspected one by one, while those aimed at the toolbar show the real handling.
class PageEvents : public SitedBand {
 protected:
  void SetUp() override {
    SitedBand::SetUp();
    main = std::make_unique<Recorder>();
  }
  void TearDown() override {
    // The context menu test installs an answerer that captures its locals by reference, and these
    // are gone by now. It has to be removed before anything else can open a menu.
    ui::SetPopupMenuAnswerer(nullptr);
    main.reset();
    SitedBand::TearDown();
  }
  // A marked element of a page with its behaviour attached and the document ready.
  com::Ptr<CBehavior> Attach(com::Ptr<HtmlElement> element) {
    // Init must come before Notify, because the ready notice is what makes the behaviour fetch its
    // element through the site and connect to it. Events() can be used only after that.
    auto site = com::MakeObject<BehaviorSite>(element);
    auto behavior = com::MakeObject<CBehavior>();
    behavior->Init(site.get());
    behavior->Notify(BEHAVIOREVENT_DOCUMENTREADY, {});
    return behavior;
  }
  std::unique_ptr<Recorder> main;
};

TEST_F(PageEvents, FourBrowserEventsPostTheirMessagesAndTheOthersNothing) {
  auto sink = com::MakeObject<CDBrowserEvents>();
  sink->SetTargetWindow(main->GetSafeHwnd());
  struct Case {
    int32_t dispatchId;
    uint32_t message;  // 0: nothing
  };
  // The zero rows hold ids that must be accepted and ignored, among them 0, a negative one and
  // 9999, which lies far from the rest.
  const Case cases[] = {
      {DISPID_BEFORENAVIGATE2, toolbar::WM_BROWSER_BEFORE_NAVIGATE2},
      {DISPID_NEWWINDOW2, toolbar::WM_BROWSER_NEW_WINDOW2},
      {DISPID_NAVIGATECOMPLETE2, toolbar::WM_BROWSER_NAVIGATE_COMPLETE2},
      {DISPID_DOCUMENTCOMPLETE, toolbar::WM_BROWSER_DOCUMENT_COMPLETE},
      {102, 0}, {104, 0}, {105, 0}, {106, 0}, {108, 0}, {112, 0}, {113, 0}, {253, 0}, {254, 0}, {255, 0},
      {256, 0}, {257, 0}, {258, 0}, {260, 0}, {0, 0}, {-600, 0}, {9999, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dispatchId);
    main->posts.clear();
    // Each id gets the same single text argument, whatever list the browser would send with it, so
    // the posted message depends on the id alone. Ignored ids must answer S_OK as well.
    EXPECT_EQ(sink->Invoke(c.dispatchId, {Argument::Text(u"file:///page.html")}), com::S_OK);
    // Posts arrive only when the message loop runs. Without this the check for an empty list would
    // pass before anything could have come.
    Drain();
    if (c.message == 0) {
      EXPECT_TRUE(main->posts.empty());
      continue;
    }
    ASSERT_EQ(main->posts.size(), 1u);
    EXPECT_EQ(main->posts[0].message, c.message);
    EXPECT_EQ(main->posts[0].wparam, 0u);
    EXPECT_EQ(main->posts[0].lparam, 0);
  }
  // The target window gone: nothing, and still S_OK.
  platform::WindowHandle gone = main->GetSafeHwnd();
  // The handle was copied first, so the sink is given one whose window no longer exists. TearDown
  // destroys main again through its destructor, so Destroy has to bear a second call.
  main->Destroy();
  sink->SetTargetWindow(gone);
  EXPECT_EQ(sink->Invoke(DISPID_DOCUMENTCOMPLETE, {}), com::S_OK);
}

TEST_F(PageEvents, TheToolbarHearsItsBrowserThroughTheSink) {
  // Siting the band has already connected its sink, so the test sets no target itself. Of the two
  // events fired below, only the completed document may lead to the counted handler, and once.
  EXPECT_EQ(browser->EventConnections(), 1u);
  browser->Fire(DISPID_DOCUMENTCOMPLETE, {Argument::Unknown(nullptr), Argument::Text(u"file:///a.html")});
  browser->Fire(DISPID_TITLECHANGE, {Argument::Text(u"A")});
  Drain();
  auto methods = Methods();
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "CMFToolbar::OnBrowserDocumentComplete"), 1);
}

TEST_F(PageEvents, TheTagChoosesTheEventInterface) {
  struct Case {
    const char16_t* tag;
    Guid events;
  };
  // Tags are compared with regard to case: "A" and "BUTTON" have interfaces of their own, while
  // "a", "button" and an empty tag get the general element events.
  const Case cases[] = {
      {u"A", kDiidHtmlAnchorEvents},       {u"BUTTON", kDiidHtmlButtonElementEvents},
      {u"SPAN", kDiidHtmlElementEvents},   {u"a", kDiidHtmlElementEvents},
      {u"button", kDiidHtmlElementEvents}, {u"", kDiidHtmlElementEvents},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromStdU16String(c.tag).toStdString());
    auto element = com::MakeObject<HtmlElement>(c.tag, u"#336699");
    com::Ptr<CBehavior> behavior = Attach(element);
    // All three interfaces are looked at for each tag, so a connection to the wrong one, or to two
    // at once, is noticed.
    for (const Guid& events : {kDiidHtmlAnchorEvents, kDiidHtmlButtonElementEvents, kDiidHtmlElementEvents}) {
      EXPECT_EQ(element->Connections(events), events == c.events ? 1u : 0u);
    }
    EXPECT_NE(behavior->Cookie(), 0u);
    EXPECT_EQ(behavior->SavedColor(), u"#336699");
    ASSERT_NE(behavior->Events(), nullptr);
    // Detach must end the connection itself, since the element is still alive here and would
    // otherwise go on reporting to the old events object.
    behavior->Detach();
    EXPECT_EQ(element->Connections(c.events), 0u);
  }
  // Only the document's readiness connects, once however often it comes.
  auto element = com::MakeObject<HtmlElement>(u"A", u"");
  auto site = com::MakeObject<BehaviorSite>(element);
  auto behavior = com::MakeObject<CBehavior>();
  behavior->Init(site.get());
  behavior->Notify(BEHAVIOREVENT_CONTENTREADY, {});
  EXPECT_EQ(element->Connections(kDiidHtmlAnchorEvents), 0u);
  behavior->Notify(BEHAVIOREVENT_DOCUMENTREADY, {});
  behavior->Notify(BEHAVIOREVENT_DOCUMENTREADY, {});
  EXPECT_EQ(element->Connections(kDiidHtmlAnchorEvents), 1u);
  // A site whose page has gone gives no element: nothing connects.
  site->Detach();
  // This notice finds no element, and the count goes from 1 to 0 instead of keeping the earlier
  // connection. Events() is null again, so callers cannot count on it after every ready notice.
  behavior->Notify(BEHAVIOREVENT_DOCUMENTREADY, {});
  EXPECT_EQ(element->Connections(kDiidHtmlAnchorEvents), 0u);
  EXPECT_EQ(behavior->Events(), nullptr);
}

TEST_F(PageEvents, AClickPostsADialRequestWithTheNumber) {
  auto element = com::MakeObject<HtmlElement>(u"SPAN", u"");
  com::Ptr<CBehavior> behavior = Attach(element);
  // The number and the window are read when the click comes, so both are set beforehand, and the
  // number can be changed between clicks without attaching again.
  behavior->Events()->SetNumber(u"555 1234");
  behavior->Events()->SetMainWindow(main->GetSafeHwnd());
  element->Fire(DISPID_HTMLELEMENTEVENTS_ONCLICK);
  element->Fire(4711);  // another event: nothing
  Drain();
  ASSERT_EQ(main->posts.size(), 1u);
  EXPECT_EQ(main->posts[0].message, toolbar::WM_HIGHLIGHT_ACTION);
  ASSERT_NE(main->posts[0].request, nullptr);
  EXPECT_EQ(main->posts[0].request->nIndex, -1);
  EXPECT_EQ(main->posts[0].request->strNumber, "555 1234");
  EXPECT_EQ(main->posts[0].request->nAction, HighLightNumberInfo::kDial);

  // An empty number is still asked for; the toolbar decides.
  main->posts.clear();
  behavior->Events()->SetNumber(u"");
  element->Fire(DISPID_HTMLELEMENTEVENTS_ONCLICK);
  Drain();
  ASSERT_EQ(main->posts.size(), 1u);
  EXPECT_EQ(main->posts[0].request->strNumber, "");

  // A number longer than the conversion's room is cut, never inside a character.
  main->posts.clear();
  // The text is 254 ones and two characters of two bytes each in UTF-8, 258 bytes in all. A cut at
  // 255 bytes would leave half of the first é, so the result ends at 254.
  behavior->Events()->SetNumber(std::u16string(254, u'1') + u"\u00e9\u00e9");
  element->Fire(DISPID_HTMLELEMENTEVENTS_ONCLICK);
  Drain();
  ASSERT_EQ(main->posts.size(), 1u);
  EXPECT_EQ(main->posts[0].request->strNumber, std::string(254, '1'));
}

TEST_F(PageEvents, TheContextMenuPostsTheChosenAction) {
  auto element = com::MakeObject<HtmlElement>(u"A", u"");
  com::Ptr<CBehavior> behavior = Attach(element);
  behavior->Events()->SetNumber(u"5551234");
  behavior->Events()->SetMainWindow(main->GetSafeHwnd());
  behavior->Events()->SetLanguage(toolbar().m_pLanguage);
  uint32_t answer = 0;
  ui::Menu shown;
  // With kTpmReturnCmd the chosen command is the call's return value. The answer is captured by
  // reference so that each case can change it, and the menu is copied so that it can be examined
  // after the loop.
  ui::SetPopupMenuAnswerer([&](const ui::Menu& menu, uint32_t flags, int, int) {
    shown = menu;
    EXPECT_TRUE(flags & ui::kTpmReturnCmd);
    return answer;
  });
  struct Case {
    uint32_t command;
    int action;  // -1: nothing posted
  };
  // The commands are not one unbroken range: 32868 to 32870 give 1 to 3, and 32922 and 32923 give
  // 4 and 5. An unknown command such as 40000 is still posted, with action 0; only 0, the
  // dismissed menu, posts nothing.
  const Case cases[] = {
      {32868, 1}, {32869, 2}, {32870, 3}, {32922, 4}, {32923, 5}, {0, -1}, {40000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    main->posts.clear();
    answer = c.command;
    element->Fire(DISPID_HTMLELEMENTEVENTS_ONCONTEXTMENU);
    Drain();
    if (c.action < 0) {
      EXPECT_TRUE(main->posts.empty()) << "a dismissed menu posts nothing";
      continue;
    }
    ASSERT_EQ(main->posts.size(), 1u);
    EXPECT_EQ(main->posts[0].request->nAction, c.action);
    EXPECT_EQ(main->posts[0].request->strNumber, "5551234");
  }
  // The menu: five items with their texts and pictures, Dial the default.
  ASSERT_EQ(shown.items().size(), 5u);
  const char16_t* texts[] = {u"Dial", u"Transfer", u"Conference", u"Create Speed Dial", u"Create Outlook Contact"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(shown.items()[i].text, texts[i]);
    EXPECT_NE(shown.items()[i].bitmap, nullptr);
    // Comparing the flag with i == 0 checks both sides: the first item has the default mark and
    // the other four lack it.
    EXPECT_EQ((shown.items()[i].flags & ui::kMenuDefault) != 0, i == 0);
  }
}

TEST_F(PageEvents, WithoutItsMainWindowARequestIsOnlyLogged) {
  auto element = com::MakeObject<HtmlElement>(u"SPAN", u"");
  com::Ptr<CBehavior> behavior = Attach(element);
  behavior->Events()->SetNumber(u"5551234");
  // No window has been set on the events object, so the click has nowhere to go. The log line is
  // its only trace.
  element->Fire(DISPID_HTMLELEMENTEVENTS_ONCLICK);
  Drain();
  EXPECT_TRUE(main->posts.empty());
  EXPECT_TRUE(LogHolds("CDHTMLEvents::PostDialMessage - m_hWndMain NULL"));

  // A main window gone meanwhile refuses the request, which is freed (the leak check sees any left).
  Recorder gone;
  platform::WindowHandle handle = gone.GetSafeHwnd();
  // The handle is taken before this call and handed over after it, so the post itself fails. The
  // request then has no receiver to free it, and the sender must.
  gone.Destroy();
  behavior->Events()->SetMainWindow(handle);
  element->Fire(DISPID_HTMLELEMENTEVENTS_ONCLICK);
  Drain();
  EXPECT_TRUE(LogHolds("PostDialMessage ends"));
}

TEST_F(PageEvents, TheToolbarWindowFreesTheRequestsPostedToIt) {
  auto element = com::MakeObject<HtmlElement>(u"SPAN", u"");
  com::Ptr<CBehavior> behavior = Attach(element);
  behavior->Events()->SetNumber(u"5551234");
  behavior->Events()->SetMainWindow(toolbar().GetSafeHwnd());
  element->Fire(DISPID_HTMLELEMENTEVENTS_ONCLICK);
  Drain();
  auto methods = Methods();
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "OnHighLightAction"), 1);
  // A posted request stays pending under the window's handle until its receiver takes it. Zero
  // shows that the toolbar's handler took ownership, as Recorder does above.
  EXPECT_EQ(platform::PostedObjectsPending(toolbar().GetSafeHwnd()), 0u);
}

}  // namespace
