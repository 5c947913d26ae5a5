/*
 * Builds and runs two modal dialogs of the toolbar: one edits a presence record, the other shows
 * product details. Run creates the window if there is none yet, and the init message then fills
 * the controls. The status dialog works on the caller's record through a raw pointer, so the
 * record must outlive the dialog; it is read at init and written only on Update. The choice tables
 * tie list positions, pictures and record texts together, so their order matters. The status
 * dialog's texts come from the language manager when there is one, otherwise from the English
 * defaults.
 */
#include "browsertoolbar/ToolbarDialogs.h"

#include <QApplication>
#include <QFontDatabase>
#include <QWidget>

#include <strings.h>

#include "addincommon/AddinLog.h"
#include "addincommon/DialogTemplates.h"
#include "browsertoolbar/PresenceCodes.h"
#include "browsertoolbar/ToolbarIds.h"
#include "addincommon/ToolbarResources.h"
#include "language/IXKULanguage.h"
#include "platform/base/utf.h"
#include "platform/ui/controls.h"
#include "platform/ui/popup.h"

namespace ui = platform::ui;

namespace {

// The button ids have the same values as the dialog results: the confirming button ends with 1,
// Cancel with 2.
constexpr uint32_t kIdOk = 1, kIdCancel = 2;

// Centres the window on its owner's widget (the toolbar may be a thin strip at the screen's edge), then keeps
// the whole window, caption and frame included, inside the screen's work area.
void CentreOnOwner(QWidget* window) {
  if (!window) return;
  QWidget* owner = window->parentWidget();
  QRect area = owner ? QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size()) : QRect();
  // Without an owner, or with one of no size, the window stays where it is.
  if (area.isEmpty()) return;
  // move() places a window's frame, so the frame's size is what has to fit.
  const QRect frame = window->frameGeometry();
  // An owner of 1000 by 30 at the origin has its centre at (499, 14), so a frame of 400 by 300
  // gets the corner (299, -136). The top would lie above the screen, which is why the result is
  // adjusted before the move.
  const QPoint corner = area.center() - QPoint(frame.width() / 2, frame.height() / 2);
  const ui::ControlRect kept =
      ui::KeptInsideWorkArea({corner.x(), corner.y(), corner.x() + frame.width(), corner.y() + frame.height()});
  window->move(kept.left, kept.top);
}

// One row of a combo box: the string id with its English default, the bitmap id (not the
// image-list index) and the presence code the row stands for.
struct ChoiceRow {
  uint32_t stringId;
  const char16_t* text;
  int picture;
  int code;
};
// The lists in their order; an entry's position is what the record's code selects and OK writes.
constexpr ChoiceRow kStatusChoices[] = {{355, u"Busy", 220, presence::kBusy},
                                        {354, u"Away", 221, presence::kAway},
                                        {352, u"Available", 219, presence::kAvailable},
                                        {353, u"Unavailable", 218, presence::kUnavailable},
                                        {356, u"Don't show my status", 325, presence::kNone}};
constexpr ChoiceRow kLocationChoices[] = {{372, u"At Home", 289, presence::kHome},
                                          {373, u"At Work", 290, presence::kWork},
                                          {374, u"On the Road", 323, presence::kRoad},
                                          {375, u"On Vacation", 322, presence::kVacation},
                                          {376, u"Don't show my location", 325, presence::kNoLocation}};
// Indexed by list position, so these must follow the order of the first four rows of the matching
// choice table. The fifth row has no entry, and OnOk supplies its text.
constexpr const char* kStatusTexts[] = {"Busy", "Away", "Available", "Unavailable"};
// "Unspecfied" is the text the presence server has always been given for a location not shown.
constexpr const char* kLocationTexts[] = {"Home", "Work", "Road", "Vacation"};

// Finds the row for a code. The last row is not compared but is the result for whatever matches
// nothing else: of the five status rows, kAway gives 1 and an unknown code gives 4, the row that
// hides the status.
template <size_t N>
int PositionOf(const ChoiceRow (&rows)[N], int code) {
  for (size_t i = 0; i < N - 1; ++i) {
    if (rows[i].code == code) return static_cast<int>(i);
  }
  return static_cast<int>(N - 1);
}

// The text serves both as the key that a message is compared with and as the default when the
// language has no string for the id.
struct KnownMessage {
  const char* text;
  uint32_t stringId;
};
constexpr KnownMessage kKnownMessages[] = {{"Busy", 20175},
                                           {"Be Right Back", 20176},
                                           {"Stepped Out", 20177},
                                           {"Away from Keyboard", 20178},
                                           {"On the Phone", 20179}};

}  // namespace

std::u16string IzvLocalizable::Text(uint32_t id, const char16_t* fallback) const {
  if (m_pLanguage) {
    // A null from the language manager also leads to the fallback, so callers get a usable text
    // either way.
    if (const char16_t* text = m_pLanguage->GetString(id, fallback)) return text;
  }
  return fallback;
}

void StatusMessage::Localize() {
  if (!get()) {
    // Without a language manager the message is shown as it is, so that Update keeps it.
    m_localized = platform::Utf16FromUtf8(m_message);
    return;
  }
  for (const KnownMessage& known : kKnownMessages) {
    // The comparison ignores case, and the default is the table's spelling: "busy" without a
    // translation is shown as "Busy".
    if (strcasecmp(m_message.c_str(), known.text) == 0) {
      std::string text = known.text;
      // The converted default is a temporary that lives to the end of this statement. That is long
      // enough, because Text returns its own copy of the string.
      m_localized = Text(known.stringId, platform::Utf16FromUtf8(text).c_str());
      return;
    }
  }
  m_localized = platform::Utf16FromUtf8(m_message);
}

// ---- dialog 317 ---------------------------------------------------------------------------------------------
CDialogBoxStatusLocation::CDialogBoxStatusLocation(PresenceChangeInfo* record, IXKULanguage* language)
    : IzvLocalizable(language), m_map(&m_baseMap), m_pRecord(record) {
  m_images = std::make_unique<ui::ImageList>(16, 16);
  static const std::pair<int, int> kPictures[] = {{219, 370}, {221, 371}, {220, 372}, {218, 373}, {325, 326},
                                                  {289, 346}, {290, 345}, {323, 347}, {322, 324}};
  // The pairs are a bitmap and its mask. Their order need not match the lists, since m_imageIndex
  // maps each bitmap id to its place in the image list, but every picture named in the choice
  // tables has to be here, or the lookup yields index 0.
  for (auto [bitmap, mask] : kPictures) {
    std::unique_ptr<ui::Image> picture = LoadToolbarBitmap(static_cast<uint32_t>(bitmap));
    std::unique_ptr<ui::Image> maskPicture = LoadToolbarBitmap(static_cast<uint32_t>(mask));
    m_imageIndex[bitmap] = m_images->Add(picture.get(), maskPicture.get());
  }
  m_map.On(ui::kMsgInitDialog, [this](WPARAM, LPARAM) {
    OnInitDialog();
    return intptr_t{1};
  });
  m_map.OnCommand(kIdOk, [this](uint32_t) { OnOk(); });
  m_map.OnCommand(kIdCancel, [this](uint32_t) { EndDialog(2); });
  // Closing the window counts as Cancel, so the record stays as it was.
  m_map.On(ui::kMsgClose, [this](WPARAM, LPARAM) {
    EndDialog(2);
    return intptr_t{0};
  });
}

// Takes the window down while the message map and the image list still exist, as members are
// destroyed only after this body.
CDialogBoxStatusLocation::~CDialogBoxStatusLocation() { Destroy(); }

bool CDialogBoxStatusLocation::Create(HWND parent) {
  using K = ui::ControlKind;
  // This caption and the button texts show only without a language manager; otherwise Localize
  // replaces them.
  ui::DialogTemplate dialog = SansSerifDialog(u"Change Status, Location and Message", 220, 96);
  dialog.controls = {MakeControl(K::Label, kStatusLabel, u"Status", 7, 9, 40, 8),
                     MakeControl(K::ImageCombo, kStatusBox, u"", 50, 7, 163, 80),
                     MakeControl(K::Label, kLocationLabel, u"Location", 7, 27, 40, 8),
                     MakeControl(K::ImageCombo, kLocationBox, u"", 50, 25, 163, 80),
                     MakeControl(K::Label, kMessageLabel, u"Message", 7, 45, 40, 8),
                     MakeControl(K::Edit, kMessageEdit, u"", 50, 43, 163, 14),
                     MakeControl(K::DefaultButton, kIdOk, u"Update", 106, 72, 50, 14),
                     MakeControl(K::Button, kIdCancel, u"Cancel", 163, 72, 50, 14)};
  return CreateFromTemplate(dialog, parent);
}

intptr_t CDialogBoxStatusLocation::Run(HWND parent) {
  // A window already made by Create is reused; -1 tells the caller that none could be made.
  if (!GetHandle() && !Create(parent)) return -1;
  return DoModal();
}

HWND CDialogBoxStatusLocation::Control(uint32_t id) const { return ui::HandleOf(ui::ControlOf(GetHandle(), id)); }

void CDialogBoxStatusLocation::OnInitDialog() {
  HWND self = GetHandle();
  ui::SetEditLimit(ui::ControlOf(self, kMessageEdit), 200);
  // The labels are set here as well because Localize returns at once without a language manager.
  ui::SetControlText(ui::ControlOf(self, kStatusLabel), Text(20162, u"Status"));
  ui::SetControlText(ui::ControlOf(self, kLocationLabel), Text(20168, u"Location"));
  ui::SetControlText(ui::ControlOf(self, kMessageLabel), Text(20174, u"Message"));
  // Fills one box in table order, since OnOk turns the selected position back into a text. The
  // selection comes last because its row has to exist first.
  auto fill = [&](HWND box, const auto& rows, int selection) {
    ui::ComboExSetImageList(box, m_images.get());
    for (const ChoiceRow& row : rows) {
      ui::ComboExItem item;
      item.text = Text(row.stringId, row.text);
      item.image = item.selectedImage = m_imageIndex[row.picture];
      item.data = static_cast<uintptr_t>(row.code);
      ui::ComboExInsertItem(box, -1, item);
    }
    ui::ComboExSetCurSel(box, selection);
  };
  // Without a record the dialog starts from empty texts, so the code below needs no null checks.
  const PresenceChangeInfo empty;
  const PresenceChangeInfo& record = m_pRecord ? *m_pRecord : empty;
  fill(Control(kStatusBox), kStatusChoices, PositionOf(kStatusChoices, presence::AvailabilityCodeOf(record.availability)));
  fill(Control(kLocationBox), kLocationChoices, PositionOf(kLocationChoices, presence::LocationCodeOf(record.location)));
  StatusMessage message(get());
  // Localizing works on a copy, so the caller's record is unchanged until OnOk runs.
  message.m_message = record.message;
  message.Localize();
  ui::SetControlText(ui::ControlOf(self, kMessageEdit), message.m_localized);
  Localize();
  if (QWidget* edit = ui::ControlOf(self, kMessageEdit)) edit->setFocus();
  CentreOnOwner(GetWidget());
}

void CDialogBoxStatusLocation::Localize() {
  if (!get()) return;
  HWND self = GetHandle();
  const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  if (QWidget* widget = GetWidget()) widget->setFont(font);
  if (QWidget* widget = GetWidget()) widget->setWindowTitle(QString::fromStdU16String(Text(20181, u"More...")));
  const std::pair<uint32_t, std::u16string> texts[] = {{kStatusLabel, Text(20162, u"Status")},
                                                       {kLocationLabel, Text(20168, u"Location")},
                                                       {kMessageLabel, Text(20174, u"Message")},
                                                       {kIdOk, Text(20080, u"Update")},
                                                       {kIdCancel, Text(20508, u"Cancel")}};
  for (const auto& [id, text] : texts) {
    if (QWidget* control = ui::ControlOf(self, id)) {
      control->setFont(font);
      ui::SetControlText(control, text);
    }
  }
}

// Copies the choices into the caller's record and ends with 1. Without a record it only ends the
// dialog. The agentId is left alone.
void CDialogBoxStatusLocation::OnOk() {
  if (m_pRecord) {
    const int status = ui::ComboExGetCurSel(Control(kStatusBox));
    const int location = ui::ComboExGetCurSel(Control(kLocationBox));
    // Position 1 gives "Away". Position 4, the row that hides the status, and a negative result
    // for no selection are both outside the table and give "Unspecified".
    m_pRecord->availability = status >= 0 && status < 4 ? kStatusTexts[status] : "Unspecified";
    m_pRecord->location = location >= 0 && location < 4 ? kLocationTexts[location] : "Unspecfied";
    // The cut counts UTF-16 units before the conversion, so the stored UTF-8 text can be longer
    // than 255 bytes.
    m_pRecord->message = platform::Utf8FromUtf16(ui::GetControlText(ui::ControlOf(GetHandle(), kMessageEdit)).substr(0, 255));
  }
  EndDialog(1);
}

// ---- dialog 285 ---------------------------------------------------------------------------------------------
CDialogBoxAbout::CDialogBoxAbout() : m_map(&m_baseMap) {
  m_map.On(ui::kMsgInitDialog, [this](WPARAM, LPARAM) {
    OnInitDialog();
    return intptr_t{1};
  });
  m_map.On(ui::kMsgClose, [this](WPARAM, LPARAM) {
    EndDialog(2);
    return intptr_t{0};
  });
  m_map.OnCommand(kIdOk, [this](uint32_t) { EndDialog(1); });
}

CDialogBoxAbout::~CDialogBoxAbout() { Destroy(); }

bool CDialogBoxAbout::Create(HWND parent) {
  // The template gets only a raw pointer to the logo; this member keeps ownership of the picture.
  m_logo = LoadToolbarBitmap(toolbar::IDB_LOGO);
  const ui::DialogTemplate dialog = about_box::Template(
      {u"Product Build: 1.0.0.0", u"File Version", u"Date", u"Parleon Desk is a product of Kestrin Systems."},
      m_logo.get());
  return CreateFromTemplate(dialog, parent);
}

intptr_t CDialogBoxAbout::Run(HWND parent) {
  if (!GetHandle() && !Create(parent)) return -1;
  return DoModal();
}

void CDialogBoxAbout::OnInitDialog() {
  HWND self = GetHandle();
  CentreOnOwner(GetWidget());
  ui::SetControlText(ui::ControlOf(self, kLegalNotice),
                     u"Copyright Kestrin Systems. All rights reserved.\r\r\n"
                     u"This program is protected by copyright law and international treaties.\r\r\n"
                     u"Built with Qt, the Debian project's libraries and tools.");
  // These run once the controls exist, and replace whatever text the template gave the same
  // controls.
  for (const about_box::Text& entry : about_box::InstallationTexts()) {
    ui::SetControlText(ui::ControlOf(self, entry.control), platform::Utf16FromUtf8(entry.text));
  }
}
