// The rebar and the host objects in the test's own process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <memory>

#include "platform/browser/browser.h"
#include "platform/ui/message_window.h"
#include "platform/ui/subclass.h"
#include "platform/ui/tests/gui_app.h"

namespace platform::browser {
namespace {

using com::Ptr;

// A rebar 500 pixels wide inside a plain parent window. The parent's procedure keeps a copy of
// each chevron notice, so a test can push a chevron and then look at what the parent was told.
class RebarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is made.
    ui::testing::App();
    top = new QWidget;
    top->resize(500, 100);
    parent = ui::AdoptWidget(top);
    ui::SetWindowProcedure(parent, [this](uint32_t message, WPARAM, LPARAM lparam) -> intptr_t {
      if (message == ui::kMsgNotify) {
        auto* chevron = reinterpret_cast<const RebarChevron*>(lparam);
        // The notice is copied because lparam is a pointer to the sender's structure, which need
        // not outlast the call.
        notices.push_back(*chevron);
        // A value unlike the 0 given for other messages, so that a test can see the parent's
        // answer come back through PushChevron.
        return 5;
      }
      return 0;
    });
    rebar = std::make_unique<Rebar>(parent);
    ui::WidgetOf(rebar->Window())->resize(500, 60);
  }
  void TearDown() override {
    // The rebar goes first, while its parent window still exists. The procedure, which captures
    // this fixture, is removed before the window itself is destroyed.
    rebar.reset();
    ui::DestroyProcedures(parent);
    ui::DestroyWindow(parent);
  }
  // The child starts under the top widget, not the rebar; adding it as a band is what moves it.
  HWND Child() {
    auto* widget = new QWidget(top);
    return ui::AdoptWidget(widget);
  }
  uint32_t Add(HWND child, uint32_t style, uint32_t ideal, uint32_t id) {
    RebarBandInfo info;
    // The mask names the fields that count, so a field set below without its bit here would not be
    // part of the request.
    info.mask = RBBIM_STYLE | RBBIM_CHILD | RBBIM_IDEALSIZE | RBBIM_ID | RBBIM_CHILDSIZE;
    info.style = style;
    info.child = child;
    info.idealWidth = ideal;
    info.id = id;
    info.childMinHeight = 30;
    return rebar->AddBand(info);
  }

  QWidget* top = nullptr;
  HWND parent{};
  std::unique_ptr<Rebar> rebar;
  std::vector<RebarChevron> notices;
};

TEST_F(RebarTest, ABandNarrowerThanItsIdealWidthShowsItsChevronWhenItAsksForOne) {
  struct Case {
    uint32_t style;
    uint32_t ideal;
    bool chevron;
  } cases[] = {
      {RBBS_USECHEVRON, 600, true},   // wider than the rebar's 500
      {RBBS_USECHEVRON, 400, false},  // fits
      {RBBS_USECHEVRON, 0, false},    // no ideal width
      {RBBS_BREAK, 600, false},       // no chevron asked for
  };
  for (const auto& c : cases) {
    HWND child = Child();
    uint32_t index = Add(child, c.style, c.ideal, 1);
    EXPECT_EQ(rebar->ChevronShown(index), c.chevron) << c.style << " " << c.ideal;
    // The child covers its band, less the chevron.
    EXPECT_EQ(ui::WidgetOf(child)->width(), c.chevron ? 500 - 14 : 500);
    // The child sits two levels below the rebar's widget, with one widget in between.
    EXPECT_EQ(ui::WidgetOf(child)->parentWidget()->parentWidget(), ui::WidgetOf(rebar->Window()));
    // Each case needs the rebar to itself, since a band left behind could take part of the width
    // the next one is measured against.
    rebar->RemoveBand(child);
    ui::DestroyWindow(child);
  }
}

TEST_F(RebarTest, BandsAreReadAndSetThroughTheRebarsMessages) {
  HWND first = Child(), second = Child();
  // The two bands differ in style and id, so a reply about the wrong one shows up in the checks
  // below.
  Add(first, RBBS_USECHEVRON | RBBS_BREAK, 100, 7);
  Add(second, RBBS_USECHEVRON, 100, 8);
  EXPECT_EQ(ui::SendMessageTo(rebar->Window(), RB_GETBANDCOUNT), 2);
  RebarBandInfo info;
  info.mask = RBBIM_STYLE | RBBIM_CHILD;
  ASSERT_EQ(ui::SendMessageTo(rebar->Window(), RB_GETBANDINFO, 1, reinterpret_cast<LPARAM>(&info)), 1);
  EXPECT_EQ(info.child, second);
  EXPECT_EQ(info.style, RBBS_USECHEVRON);
  EXPECT_EQ(info.idealWidth, 0u);  // not asked for
  // With two bands the valid indexes are 0 and 1, so 2 is refused with 0.
  EXPECT_EQ(ui::SendMessageTo(rebar->Window(), RB_GETBANDINFO, 2, reinterpret_cast<LPARAM>(&info)), 0);

  // A band that sets its ideal width (as a toolbar does once it knows its buttons) gets its chevron.
  EXPECT_FALSE(rebar->ChevronShown(1));
  RebarBandInfo ideal;
  // Just the ideal width is sent. The chevron that follows also depends on RBBS_USECHEVRON, so it
  // shows that the band's style survived the change.
  ideal.mask = RBBIM_IDEALSIZE;
  // 900 is more than the rebar's whole 500, so the band falls short however the row is shared.
  ideal.idealWidth = 900;
  ASSERT_EQ(ui::SendMessageTo(rebar->Window(), RB_SETBANDINFO, 1, reinterpret_cast<LPARAM>(&ideal)), 1);
  EXPECT_TRUE(rebar->ChevronShown(1));
  EXPECT_FALSE(rebar->ChevronShown(0));

  // Its push reaches the rebar's parent with the band and the chevron's place on the screen.
  EXPECT_EQ(rebar->PushChevron(0), 0);  // no chevron: nothing sent
  EXPECT_TRUE(notices.empty());
  // The 5 is the parent procedure's own answer, handed back to whoever pushed the chevron.
  EXPECT_EQ(rebar->PushChevron(1), 5);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].header.code, RBN_CHEVRONPUSHED);
  EXPECT_EQ(notices[0].header.from, rebar->Window());
  // The notice carries both the band's index, 1, and the id it was added with, 8.
  EXPECT_EQ(notices[0].band, 1u);
  EXPECT_EQ(notices[0].id, 8u);
  QPoint screen = rebar->ChevronWidget(1)->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(notices[0].chevron.left, screen.x());
  EXPECT_EQ(notices[0].chevron.top, screen.y());
  EXPECT_EQ(notices[0].chevron.right - notices[0].chevron.left, 14);

  // A hidden band shows no chevron and reads as hidden.
  rebar->ShowBand(1, false);
  EXPECT_FALSE(rebar->ChevronShown(1));
  // The same structure is used again, now asking for the style alone.
  info.mask = RBBIM_STYLE;
  ui::SendMessageTo(rebar->Window(), RB_GETBANDINFO, 1, reinterpret_cast<LPARAM>(&info));
  EXPECT_TRUE(info.style & RBBS_HIDDEN);
}

// A bare object with an identity, enough to be named as the source of a focus change; its site
// methods are not exercised here.
class Band final : public com::Object<IObjectWithSite> {
 public:
  HRESULT SetSite(IUnknown*) override { return com::S_OK; }
  HRESULT GetSite(const Guid&, void**) override { return com::E_FAIL; }
};

TEST(HostObjects, TheSiteGivesItsWindowItsBrowserAndHearsFocusChanges) {
  int navigations = 0;
  BrowserHost host;
  // The count shows whether a call got through to the host, which the result code alone would not
  // prove.
  host.navigate = [&](const std::u16string& url) {
    ++navigations;
    return url.empty() ? com::E_INVALIDARG : com::S_OK;
  };
  host.location = [] { return std::u16string(u"file:///page.html"); };
  auto browser = com::MakeObject<WebBrowser>(host);
  std::vector<bool> focus;
  // 42 is just a recognisable value for GetWindow to give back; no such window is created.
  auto site = com::MakeObject<BandSite>(HWND{42}, browser, [&](IUnknown*, bool gained) { focus.push_back(gained); });

  HWND window{};
  EXPECT_EQ(site->GetWindow(nullptr), com::E_INVALIDARG);
  ASSERT_EQ(site->GetWindow(&window), com::S_OK);
  EXPECT_EQ(window, HWND{42});

  Ptr<IWebBrowser2> found;
  // The service id decides, not the interface id: the same interface is refused here and granted
  // under kSidWebBrowserApp.
  EXPECT_EQ(site->QueryService(IWebBrowser2::kIid, IWebBrowser2::kIid, found.Out()), com::E_NOINTERFACE);
  ASSERT_EQ(site->QueryService(kSidWebBrowserApp, IWebBrowser2::kIid, found.Out()), com::S_OK);
  EXPECT_EQ(found->Navigate(u"file:///a.html"), com::S_OK);
  EXPECT_EQ(navigations, 1);
  std::u16string url;
  found->LocationURL(&url);
  EXPECT_EQ(url, u"file:///page.html");
  EXPECT_EQ(found->Stop(), com::E_FAIL);  // the host gave no stop

  auto container = com::Query<com::IConnectionPointContainer>(found.get());
  ASSERT_TRUE(container);
  Ptr<com::IConnectionPoint> point;
  // The container has a point for the browser's events but none for an id that is not an event
  // interface.
  EXPECT_EQ(container->FindConnectionPoint(IWebBrowser2::kIid, point.Put()), com::CONNECT_E_NOCONNECTION);
  ASSERT_EQ(container->FindConnectionPoint(kDiidWebBrowserEvents2, point.Put()), com::S_OK);

  auto band = com::MakeObject<Band>();
  site->OnFocusChangeIS(static_cast<IObjectWithSite*>(band.get()), true);
  site->OnFocusChangeIS(static_cast<IObjectWithSite*>(band.get()), false);
  EXPECT_EQ(focus, (std::vector<bool>{true, false}));

  // A window that is gone leaves its objects answering without a host behind them.
  browser->Detach();
  site->Detach();
  // The reference in found keeps the browser object alive after Detach. The call fails and the
  // count stays at 1, so the host's function was not run.
  EXPECT_EQ(found->Navigate(u"file:///b.html"), com::E_FAIL);
  EXPECT_EQ(navigations, 1);
  EXPECT_EQ(site->QueryService(kSidWebBrowserApp, IWebBrowser2::kIid, found.Out()), com::E_NOINTERFACE);
}

}  // namespace
}  // namespace platform::browser
