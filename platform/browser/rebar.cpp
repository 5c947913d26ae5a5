// The rebar: rows of bands with their children and chevrons.
#include <QPointer>
#include <QResizeEvent>
#include <QToolButton>
#include <QWidget>

#include "platform/browser/browser.h"
#include "platform/ui/message_window.h"
#include "platform/ui/subclass.h"

namespace platform::browser {
namespace {

// Pixels taken from the right end of a row while its chevron shows.
constexpr int kChevronWidth = 14;
// Used for a band whose childMinHeight is 0.
constexpr int kDefaultRowHeight = 30;

// The right and bottom edges lie one past the last pixel. QRect::right() is left + width - 1, so
// the edges are added up here: a QRect at 0,0 of 100 by 30 becomes 0,0,100,30, not 0,0,99,29.
Rect RectOf(const QRect& rect) { return Rect{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()}; }

}  // namespace

// The Qt side of the rebar. It holds a plain pointer back to its Rebar, which Forget must clear
// before the Rebar goes away.
class Rebar::Widget : public QWidget {
 public:
  Widget(QWidget* parent, Rebar* rebar) : QWidget(parent), rebar_(rebar) { setObjectName("ReBarWindow32"); }
  void Forget() { rebar_ = nullptr; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (rebar_) rebar_->Layout();
  }

 private:
  Rebar* rebar_;
};

// shown is the only record of visibility, as RBBS_HIDDEN is not kept in info.style by SetBand. The
// QPointers turn null when Qt deletes the widgets, which is why they are tested before use. rect
// is in the rebar widget's coordinates and empty while the band is hidden.
struct Rebar::Band {
  RebarBandInfo info;
  bool shown = true;
  QPointer<QWidget> container;
  QPointer<QToolButton> chevron;
  QRect rect;
  bool chevronShown = false;
};

Rebar::Rebar(HWND parent) : parent_(parent) {
  widget_ = new Widget(ui::WidgetOf(parent), this);
  window_ = ui::AdoptWidget(widget_);
  // The procedure captures this, so it must not be called once the Rebar is gone; the destructor
  // therefore begins by taking the procedures away.
  ui::SetWindowProcedure(window_, [this](uint32_t m, WPARAM w, LPARAM l) { return Procedure(m, w, l); });
}

Rebar::~Rebar() {
  ui::DestroyProcedures(window_);
  QPointer<QWidget> alive(widget_);
  if (alive) widget_->Forget();
  for (auto& band : bands_) {
    if (band->chevron) delete band->chevron.data();
  }
  bands_.clear();
  ui::DestroyWindow(window_);
}

// Builds the container and the hidden chevron, appends the band, then lets SetBand adopt the child
// and lay out. The band has to be in bands_ before that call, because SetBand finds it by index.
uint32_t Rebar::AddBand(const RebarBandInfo& info) {
  auto band = std::make_unique<Band>();
  band->info = info;
  band->container = new QWidget(widget_);
  band->container->setObjectName("ReBarBand");
  band->chevron = new QToolButton(widget_);
  band->chevron->setObjectName("ReBarChevron");
  band->chevron->setText(QStringLiteral("»"));
  band->chevron->hide();
  uint32_t index = static_cast<uint32_t>(bands_.size());
  QToolButton* button = band->chevron;
  // The band is looked up by its button at the time of the click, since RemoveBand shifts the
  // indexes: after band 0 of three is removed, the last button reports 1, not 2. The loop returns
  // right after the push because the parent may have changed bands_ while handling it.
  QObject::connect(button, &QToolButton::clicked, widget_, [this, button] {
    for (uint32_t i = 0; i < bands_.size(); ++i) {
      if (bands_[i]->chevron == button) {
        PushChevron(i);
        return;
      }
    }
  });
  bands_.push_back(std::move(band));
  SetBand(index, info);
  return index;
}

bool Rebar::RemoveBand(HWND child) {
  int index = IndexOf(child);
  if (index < 0) return false;
  Band& band = *bands_[index];
  if (band.chevron) delete band.chevron.data();
  // Deleting a QWidget deletes its children, so the child must leave the container first. A child
  // that has since been moved to another parent is left where it is.
  if (QWidget* widget = ui::WidgetOf(band.info.child); widget && band.container && widget->parentWidget() == band.container) {
    widget->setParent(widget_);  // the child is its owner's to destroy
    widget->hide();
  }
  if (band.container) delete band.container.data();
  // Later bands move down by one, and the band reference above is dead from here on.
  bands_.erase(bands_.begin() + index);
  Layout();
  return true;
}

int Rebar::IndexOf(HWND child) const {
  for (size_t i = 0; i < bands_.size(); ++i) {
    if (bands_[i]->info.child == child) return static_cast<int>(i);
  }
  return -1;
}

// info.mask is input: just the fields it names are written, and the others keep what the caller
// had in them.
bool Rebar::GetBand(uint32_t index, RebarBandInfo& info) const {
  if (index >= bands_.size()) return false;
  const RebarBandInfo& held = bands_[index]->info;
  if (info.mask & RBBIM_STYLE) info.style = held.style | (bands_[index]->shown ? 0 : RBBS_HIDDEN);
  if (info.mask & RBBIM_CHILD) info.child = held.child;
  if (info.mask & RBBIM_CHILDSIZE) {
    info.childMinWidth = held.childMinWidth;
    info.childMinHeight = held.childMinHeight;
  }
  // This is the width from the last layout, 0 while the band is hidden. SetBand takes no notice of
  // RBBIM_SIZE.
  if (info.mask & RBBIM_SIZE) info.width = static_cast<uint32_t>(bands_[index]->rect.width());
  if (info.mask & RBBIM_ID) info.id = held.id;
  if (info.mask & RBBIM_IDEALSIZE) info.idealWidth = held.idealWidth;
  return true;
}

bool Rebar::SetBand(uint32_t index, const RebarBandInfo& info) {
  if (index >= bands_.size()) return false;
  Band& band = *bands_[index];
  // The hidden bit is dropped because visibility changes through ShowBand alone; GetBand adds the
  // bit back from shown.
  if (info.mask & RBBIM_STYLE) band.info.style = info.style & ~RBBS_HIDDEN;
  if (info.mask & RBBIM_CHILDSIZE) {
    band.info.childMinWidth = info.childMinWidth;
    band.info.childMinHeight = info.childMinHeight;
  }
  if (info.mask & RBBIM_ID) band.info.id = info.id;
  if (info.mask & RBBIM_IDEALSIZE) band.info.idealWidth = info.idealWidth;
  if (info.mask & RBBIM_CHILD) {
    band.info.child = info.child;
    if (QWidget* child = ui::WidgetOf(info.child)) {
      child->setParent(band.container);
      // setParent hides a widget, so it has to be shown again.
      child->show();
    }
  }
  Layout();
  return true;
}

void Rebar::ShowBand(uint32_t index, bool show) {
  if (index >= bands_.size()) return;
  bands_[index]->shown = show;
  Layout();
}

// Gives each shown band a row of its own, stacked from the top; a hidden band takes no height.
void Rebar::Layout() {
  int width = widget_->width();
  int top = 0;
  for (auto& band : bands_) {
    if (!band->container) continue;
    if (!band->shown) {
      band->container->hide();
      band->chevron->hide();
      band->chevronShown = false;
      band->rect = QRect();
      continue;
    }
    int height = band->info.childMinHeight > 0 ? static_cast<int>(band->info.childMinHeight) : kDefaultRowHeight;
    // The full width is compared, not the width left beside the chevron, so the chevron cannot
    // switch itself on and off. With an ideal width of 420 and a rebar of 300, the band gets 286
    // and the chevron starts at x 286.
    band->chevronShown = (band->info.style & RBBS_USECHEVRON) && band->info.idealWidth > 0 &&
                         width < static_cast<int>(band->info.idealWidth);
    // A rebar narrower than the chevron would give a negative width: at 10 pixels the band gets 0,
    // not -4.
    int bandWidth = band->chevronShown ? std::max(0, width - kChevronWidth) : width;
    band->rect = QRect(0, top, bandWidth, height);
    band->container->setGeometry(band->rect);
    band->container->show();
    if (QWidget* child = ui::WidgetOf(band->info.child); child && child->parentWidget() == band->container) {
      child->setGeometry(0, 0, bandWidth, height);
    }
    if (band->chevronShown) {
      band->chevron->setGeometry(bandWidth, top, kChevronWidth, height);
      band->chevron->show();
      band->chevron->raise();
    } else {
      band->chevron->hide();
    }
    top += height;
  }
  // Raising the minimum can enlarge the widget and so re-enter Layout through resizeEvent. The
  // second pass adds up the same heights, and setting the same minimum again ends it.
  widget_->setMinimumHeight(top);
}

bool Rebar::ChevronShown(uint32_t index) const { return index < bands_.size() && bands_[index]->chevronShown; }

Rect Rebar::ChevronRect(uint32_t index) const {
  if (!ChevronShown(index)) return Rect{};
  return RectOf(bands_[index]->chevron->geometry());
}

Rect Rebar::BandRect(uint32_t index) const { return index < bands_.size() ? RectOf(bands_[index]->rect) : Rect{}; }

QWidget* Rebar::ChevronWidget(uint32_t index) const {
  return index < bands_.size() && bands_[index]->chevronShown ? bands_[index]->chevron.data() : nullptr;
}

// Sends RBN_CHEVRONPUSHED to the parent and returns its answer. A band without a visible chevron,
// or an index out of range, gives 0 and sends nothing.
intptr_t Rebar::PushChevron(uint32_t index) {
  if (!ChevronShown(index)) return 0;
  RebarChevron notice;
  notice.header.from = window_;
  notice.header.idFrom = bands_[index]->info.id;
  notice.header.code = RBN_CHEVRONPUSHED;
  notice.band = index;
  notice.id = bands_[index]->info.id;
  QRect local = bands_[index]->chevron->geometry();
  // The notification carries screen coordinates, while the chevron's geometry is relative to the
  // rebar widget.
  QPoint topLeft = widget_->mapToGlobal(local.topLeft());
  notice.chevron = RectOf(QRect(topLeft, local.size()));
  // notice lives on this stack, so a receiver must copy whatever it wants to keep.
  return ui::SendMessageTo(parent_, ui::kMsgNotify, notice.header.idFrom, reinterpret_cast<LPARAM>(&notice));
}

// The window-message way to the same methods: wparam is the band index and lparam points to a
// RebarBandInfo. A null pointer or a bad index answers 0, as does any other message.
intptr_t Rebar::Procedure(uint32_t message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case RB_GETBANDCOUNT:
      return static_cast<intptr_t>(bands_.size());
    case RB_GETBANDINFO: {
      auto* info = reinterpret_cast<RebarBandInfo*>(lparam);
      return info && GetBand(static_cast<uint32_t>(wparam), *info) ? 1 : 0;
    }
    case RB_SETBANDINFO: {
      auto* info = reinterpret_cast<const RebarBandInfo*>(lparam);
      return info && SetBand(static_cast<uint32_t>(wparam), *info) ? 1 : 0;
    }
    default:
      return 0;
  }
}

}  // namespace platform::browser
