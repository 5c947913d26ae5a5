/*
 * Lets the user pick a search base from a tree of a directory server's containers, filled in the
 * background. Selecting a container starts a thread that searches below it and hands each result
 * to the dialog's own thread through Synchronize, where the tree and the node records are changed.
 * A node with a NodeInfo is a container; one without is an entry. Entries are remembered in their
 * container's record and shown only on the advanced tab. Terminate has to reach a thread before
 * its node is destroyed, since each hand-over checks Terminated before it touches the dialog.
 */
#include "callcontroller/components/LdapSourceBrowser.h"

#include <strings.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "callcontroller/components/LdapCalls.h"
#include "callcontroller/components/MappingForm.h"
#include "platform/loop/thread_loop.h"
#include "platform/loop/worker_thread.h"
#include "platform/registry/registry.h"
#include "platform/ui/gui_wake.h"

namespace {

// The item data slot for a node's state image; -1 means no state is shown.
constexpr int kStateRole = Qt::UserRole + 1;
constexpr const char* kContainerFilter = "(!(objectclass=person))";
constexpr const char* kPersonFilter = "(objectclass=person)";
constexpr int kContainerSizeLimit = 400;
constexpr int kSampleSizeLimit = 2;
constexpr int kFallbackSizeLimit = 10;
// Set only inside the loading thread; DirectoryKind returns 0 to 3. It switches a search to the
// whole subtree and labels results with their full DN.
constexpr int kRootDseKind = 4;
const QColor kTransparentOlive(0x80, 0x80, 0x00);

// Raised in the constructor and lowered in the destructor, so a thread that was created but failed
// to start is counted until it is deleted.
std::atomic<int> liveFoldThreads{0};

int NodeCount(QTreeWidget* tree) {
  int count = 0;
  for (QTreeWidgetItemIterator it(tree); *it; ++it) ++count;
  return count;
}

}  // namespace

QFont DirectoryDialogFont() {
  QFont font("MS Sans Serif");
  // Sized in pixels like the form's fixed geometry, so the text keeps its proportion to the
  // controls.
  font.setPixelSize(11);
  return font;
}

// If the key cannot be opened, the object is returned as constructed. Value names count from 1, so
// hosts[0] comes from "Public Host 1".
TPublicDirectories TPublicDirectories::Load() {
  TPublicDirectories directories;
  platform::RegKey key;
  if (platform::RegKey::Open(platform::RegRoot::LocalMachine, kPublicDirectoriesKey, platform::KEY_READ, key) != 0) {
    return directories;
  }
  for (size_t i = 0; i < directories.hosts.size(); ++i) {
    key.ReadString("Public Host " + std::to_string(i + 1), directories.hosts[i]);
  }
  key.ReadString("Sample Surname", directories.sampleSurname);
  return directories;
}

// The kind of the first configured name that occurs anywhere in the host, compared with case; 0
// when none does. A match on hosts[3] gives kind 2. kKinds needs an entry for each slot of hosts.
int DirectoryKind(const std::string& host, const TPublicDirectories& directories) {
  static constexpr int kKinds[] = {1, 1, 1, 2, 3};
  for (size_t i = 0; i < directories.hosts.size(); ++i) {
    const std::string& name = directories.hosts[i];
    // An empty name is skipped because find would report it in any host, which would make every
    // server a public one.
    if (!name.empty() && host.find(name) != std::string::npos) return kKinds[i];
  }
  return 0;
}

// Draws four 16-pixel images side by side: closed folder at 0, open folder at 16, card at 32,
// hourglass at 48. The dialog cuts them out at image number times 16, so the order must agree with
// the ti constants.
QPixmap TreeImages() {
  QPixmap strip(64, 16);
  strip.fill(kTransparentOlive);
  QPainter painter(&strip);
  auto folder = [&](int x, bool open) {
    painter.setPen(QColor(0x80, 0x60, 0x00));
    painter.setBrush(open ? QColor(0xff, 0xf0, 0x90) : QColor(0xf0, 0xc8, 0x40));
    painter.drawRect(x + 1, 3, 5, 2);
    painter.drawRect(x + 1, 5, 13, 8);
    if (open) painter.drawLine(x + 3, 7, x + 14, 7);
  };
  folder(0, false);
  folder(16, true);
  // An entry: a small card with a head.
  painter.setPen(QColor(0x20, 0x40, 0x80));
  painter.setBrush(QColor(0xff, 0xff, 0xff));
  painter.drawRect(32 + 2, 2, 11, 12);
  painter.setBrush(QColor(0x40, 0x70, 0xc0));
  painter.drawEllipse(32 + 5, 4, 5, 5);
  painter.drawRect(32 + 4, 10, 7, 2);
  // Loading: an hourglass.
  painter.setPen(QColor(0x40, 0x40, 0x40));
  painter.setBrush(QColor(0xe0, 0xe0, 0xe0));
  painter.drawPolygon(QPolygon({QPoint(48 + 3, 2), QPoint(48 + 12, 2), QPoint(48 + 8, 8), QPoint(48 + 12, 14),
                                QPoint(48 + 3, 14), QPoint(48 + 7, 8)}));
  // The painter has to let go of the pixmap before its mask is set. Every pixel still in the fill
  // colour then becomes transparent, so no image may be drawn in that colour.
  painter.end();
  strip.setMask(strip.createMaskFromColor(kTransparentOlive));
  return strip;
}

// ---- the loading thread ---------------------------------------------------------------------------------------

class TQueryFoldThread : public platform::WorkerThread {
 public:
  TQueryFoldThread(TSrcBrwDlg* dialog, QTreeWidgetItem* node, std::string host, int port, std::string dn,
                   std::string firstFilter, std::string laterFilter, int kind, const bool& advanced, int timeLimit)
      : dialog_(dialog),
        node_(node),
        host_(std::move(host)),
        port_(port),
        dn_(std::move(dn)),
        firstFilter_(std::move(firstFilter)),
        laterFilter_(std::move(laterFilter)),
        kind_(kind),
        advanced_(advanced),
        timeLimit_(timeLimit) {
    // Without a dialog, node or tree the thread starts out done, and its search steps return at
    // once.
    done_ = !dialog_ || !node_ || !dialog_->DirTree;
    SetFreeOnTerminate(true);
    ++liveFoldThreads;
  }
  ~TQueryFoldThread() override { --liveFoldThreads; }
  bool AlreadyDone() const { return done_; }

 protected:
  void Execute() override;

 private:
  bool ReadRootDse();
  void SendPass();
  void ReadPass();
  void AddEntry(LDAPMessage* entry);
  void Finish();

  TSrcBrwDlg* const dialog_;
  QTreeWidgetItem* const node_;
  const std::string host_;
  const int port_;
  const std::string dn_, firstFilter_, laterFilter_;
  int kind_;
  // A reference to the dialog's own flag, so a tab switch during loading counts for the next
  // entry. It may be read only in a hand-over after the Terminated check, because the dialog can
  // be gone otherwise.
  const bool& advanced_;
  const int timeLimit_;
  LDAP* connection_ = nullptr;
  int messageId_ = -1;
  int pass_ = 0;
  int sizeLimit_ = 0;
  int read_ = 0;
  int counts_[3] = {0, 0, 0};
  bool done_ = false;
};

// Runs the searches of one node. Kind 0 first reads containers, then a sample of persons; other
// kinds do a single search. SendPass and ReadPass return at once when done_ is set, so a failed
// connection falls through to Finish, which still clears the loading image.
void TQueryFoldThread::Execute() {
  if (!done_) {
    Synchronize([this] {
      if (!Terminated()) dialog_->SetStateImage(node_, tiLoading);
    });
  }
  int passes = kind_ != 0 ? 1 : dn_.empty() ? 3 : 2;
  // An empty DN has no level to list, so the server's naming contexts are tried first. If at least
  // one is found, they are the result and no pass runs.
  if (!done_ && passes == 3 && ReadRootDse()) {
    kind_ = kRootDseKind;
    Finish();
    return;
  }
  for (pass_ = 0; pass_ < passes; ++pass_) {
    if (pass_ == 2) {
      // The third pass is a fallback for when neither containers nor persons were read. It reuses
      // the person filter, now over the whole subtree with a limit of 10.
      if (counts_[0] > 0 || counts_[1] > 0) break;
      kind_ = kRootDseKind;
    }
    read_ = 0;
    SendPass();
    ReadPass();
    counts_[pass_] = read_;
  }
  if (connection_) {
    ldap_unbind_s(connection_);
    connection_ = nullptr;
  }
  Finish();
}

// Adds the server's naming contexts as containers under the node, using a connection of its own
// that is closed before the passes open theirs. Returns whether a non-empty value was found, even
// if the node already had it. A failed open sets done_, which also stops the later passes.
bool TQueryFoldThread::ReadRootDse() {
  LDAP* connection = ldap_calls::OpenVersion3(host_, static_cast<unsigned>(port_));
  if (!connection) {
    done_ = true;
    return false;
  }
  int found = 0;
  int off = 0;
  if (ldap_set_option(connection, LDAP_OPT_REFERRALS, &off) == LDAP_OPT_SUCCESS) {
    LDAPMessage* result = nullptr;
    if (ldap_search_ext_s(connection, "", LDAP_SCOPE_BASE, "objectclass=*", nullptr, 0, nullptr, nullptr, nullptr, 0,
                          &result) == LDAP_SUCCESS) {
      if (LDAPMessage* entry = ldap_first_entry(connection, result)) {
        BerElement* cursor = nullptr;
        for (char* name = ldap_first_attribute(connection, entry, &cursor); name;
             name = ldap_next_attribute(connection, entry, cursor)) {
          std::string lower = name;
          // Attribute names are matched without regard to case, so the name is lowered before the
          // comparison.
          for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
          if (lower.find("namingcontexts") != std::string::npos) {
            for (const std::string& value : ldap_calls::Values(connection, entry, name)) {
              if (value.empty()) continue;
              ++found;
              // The value is borrowed by reference, so the hand-over must be over before the loop
              // moves on.
              Synchronize([this, &value] {
                if (Terminated()) return;
                for (int i = 0; i < node_->childCount(); ++i) {
                  if (node_->child(i)->text(0).toStdString() == value) return;
                }
                dialog_->AddContainer(node_, value);
              });
            }
          }
          ldap_memfree(name);
        }
        // Only the cursor is freed here, with 0, because the buffer it walks belongs to the result
        // message.
        if (cursor) ber_free(cursor, 0);
      }
    }
    if (result) ldap_msgfree(result);
  }
  ldap_unbind_s(connection);
  return found > 0;
}

// Sends the search of the current pass. The first pass opens the connection and binds with an
// empty name and password; later passes reuse it.
void TQueryFoldThread::SendPass() {
  if (done_ || Terminated()) return;
  if (pass_ == 0) {
    connection_ = ldap_calls::OpenVersion3(host_, static_cast<unsigned>(port_));
    if (!connection_) {
      done_ = true;
      return;
    }
    if (ldap_simple_bind_s(connection_, "", "") != LDAP_SUCCESS) {
      ldap_unbind_s(connection_);
      // Cleared so that Execute does not unbind the same connection a second time.
      connection_ = nullptr;
      done_ = true;
      return;
    }
  }
  // Containers get up to 400 results, the person sample 2, and the fallback pass 10. ReadPass
  // counts against the same number, so the limit holds even if the server ignores it.
  sizeLimit_ = pass_ == 0 && kind_ == 0 ? kContainerSizeLimit : kSampleSizeLimit;
  if (kind_ == kRootDseKind) sizeLimit_ = kFallbackSizeLimit;
  int timeLimit = timeLimit_;
  ldap_set_option(connection_, LDAP_OPT_SIZELIMIT, &sizeLimit_);
  ldap_set_option(connection_, LDAP_OPT_TIMELIMIT, &timeLimit);
  const std::string& filter = pass_ == 0 ? firstFilter_ : laterFilter_;
  // Kind 0 lists one level, as each container is a node that loads its own children later. The
  // other kinds search everything below the DN.
  messageId_ = ldap_search(connection_, dn_.c_str(), kind_ == 0 ? LDAP_SCOPE_ONELEVEL : LDAP_SCOPE_SUBTREE,
                           filter.c_str(), nullptr, 0);
  if (messageId_ < 0) done_ = true;
}

// Reads replies one at a time until the search ends, the limit is reached or the thread is told to
// stop. Each poll has a short wait, so a stop is noticed even while the server is silent.
void TQueryFoldThread::ReadPass() {
  if (done_ || Terminated()) return;
  bool ended = false;
  while (!ended && !Terminated() && read_ < sizeLimit_) {
    LDAPMessage* message = nullptr;
    int type = ldap_calls::PollResult(connection_, messageId_, &message);
      if (type == -1) {
      if (message) ldap_msgfree(message);
      ended = true;
    } else if (type == 0) {
      if (message) ldap_msgfree(message);
    } else if (type == LDAP_RES_SEARCH_RESULT) {
      // The last argument makes the library free the message here, so this branch must not free it
      // again.
      ldap_result2error(connection_, message, 1);
      ended = true;
    } else {
      LDAPMessage* entry = ldap_first_entry(connection_, message);
      if (!entry) {
        ended = true;
      } else {
        ++read_;
        if (!Terminated()) AddEntry(entry);
      }
      ldap_msgfree(message);
    }
  }
}

// Builds the label of a found entry and adds it to the node unless it is known already. The entry
// belongs to a message that ReadPass frees afterwards, so the hand-over must not outlive this
// call.
void TQueryFoldThread::AddEntry(LDAPMessage* entry) {
  Synchronize([this, entry] {
    if (Terminated()) return;
    char* dn = ldap_get_dn(connection_, entry);
    if (!dn) return;
    std::string label;
    // Kind 0 uses the first RDN, so "ou=Sales,o=Example" becomes "ou=Sales" and NodeDn can join it
    // to its parents again. Kind 2 joins name and mail as in "cn=Jo,mail=jo". The rest show the
    // whole DN.
    if (kind_ == 0) {
      std::vector<std::string> rdns = ldap_calls::ExplodeDn(dn);
      if (!rdns.empty()) label = rdns.front();
    } else if (kind_ == 2) {
      for (const char* attribute : {"cn", "mail"}) {
        std::vector<std::string> values = ldap_calls::Values(connection_, entry, attribute);
        if (values.empty()) continue;
        if (std::string(attribute) == "mail") label += ",";
        label += std::string(attribute) + "=" + values.front();
      }
    } else {
      label = dn;
    }
    ldap_memfree(dn);
    TSrcBrwDlg::NodeInfo* info = dialog_->InfoOf(node_);
    if (!info) return;
    // Remembered labels are checked as well as the children, because entries are not in the tree
    // while the simple tab is shown. This lets a refresh add only what is new.
    for (const std::string& known : info->remembered) {
      if (strcasecmp(known.c_str(), label.c_str()) == 0) return;
    }
    for (int i = 0; i < node_->childCount(); ++i) {
      if (node_->child(i)->text(0).toStdString() == label) return;
    }
    // Worked out before the insertion, which changes the child count. Only a first child, or one
    // under a collapsed node, is scrolled to, so later results do not keep moving the view.
    bool scroll = node_->childCount() == 0 || node_->child(0)->isHidden() || !node_->isExpanded();
    QTreeWidgetItem* added = nullptr;
    if (pass_ == 0 && kind_ == 0) {
      added = dialog_->AddContainer(node_, label);
    } else {
      // The label is remembered on both tabs, so that switching to the advanced one can show it
      // without another search.
      if (advanced_) added = dialog_->AddEntry(node_, label);
      info->remembered.push_back(label);
    }
    if (added && scroll) dialog_->DirTree->scrollToItem(added);
  });
}

void TQueryFoldThread::Finish() {
  Synchronize([this] {
    if (Terminated()) return;
    TSrcBrwDlg::NodeInfo* info = dialog_->InfoOf(node_);
    // The record lets go of the thread on the dialog's side before the thread frees itself, so the
    // dialog does not later call Terminate on a deleted object.
    if (info && info->thread == this) {
      info->thread = nullptr;
      dialog_->SetStateImage(node_, -1);
    }
    if (kind_ != 0) dialog_->DirTree->expandAll();
  });
}

int LiveQueryFoldThreads() { return liveFoldThreads; }

// ---- the dialog -----------------------------------------------------------------------------------------------

TSrcBrwDlg::TSrcBrwDlg()
    : loop_(std::make_unique<platform::ThreadLoop>()),
      wake_(std::make_unique<platform::ui::GuiWake>([this] {
        // Waking runs the queued hand-overs of the loading threads on the dialog's thread.
        if (loop_) loop_->RunPending();  // none after the destructor has ended the loop
      })) {
  Form = new QDialog(nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  Form->setWindowTitle("LDAP Directory Source");
  Form->setFixedSize(587, 426);
  Form->setFont(DirectoryDialogFont());
  TabControl1 = new QTabBar(Form);
  TabControl1->setObjectName("TabControl1");
  TabControl1->addTab(" Directory Source  ");
  TabControl1->addTab(" Advanced ");
  TabControl1->setGeometry(4, 12, 573, 22);
  Label1 = new QLabel("Directory Base : ", Form);
  Label1->move(16, 38);
  BaseLabel = new QLabel(Form);
  BaseLabel->setObjectName("BaseLabel");
  BaseLabel->setGeometry(100, 38, 317, 13);
  Button1 = new QPushButton("&Cancel", Form);
  Button1->setGeometry(432, 152, 101, 25);
  OkBttn = new QPushButton("&OK", Form);
  OkBttn->setGeometry(436, 128, 101, 25);
  OkBttn->setDefault(true);
  DirTree = new QTreeWidget(Form);
  DirTree->setObjectName("DirTree");
  DirTree->setGeometry(16, 56, 405, 345);
  DirTree->setHeaderHidden(true);
  DirTree->setIndentation(19);
  DirTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DirTree->setContextMenuPolicy(Qt::NoContextMenu);
  MapBttn = new QPushButton("Attributes Setup", Form);
  MapBttn->setGeometry(436, 56, 100, 25);
  MapBttn->setEnabled(false);
  m_SetBaseBttn = new QPushButton("Set Base", Form);
  m_SetBaseBttn->setGeometry(436, 84, 100, 25);
  NodePopup = new QMenu(Form);
  NodeRefresh = NodePopup->addAction("Refresh");

  QObject::connect(OkBttn, &QPushButton::clicked, Form, &QDialog::accept);
  QObject::connect(Button1, &QPushButton::clicked, Form, &QDialog::reject);
  QObject::connect(TabControl1, &QTabBar::currentChanged, this, [this](int) { TabControl1Change(); });
  QObject::connect(DirTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
    // Select switches this flag off to move the current item without starting a load.
    if (changeAttached_) DirTreeChange(DirTree, current);
  });
  QObject::connect(MapBttn, &QPushButton::clicked, this, [this] { MapBttnClick(); });
  QObject::connect(m_SetBaseBttn, &QPushButton::clicked, this, [this] { SetBaseBttnClick(); });
  QObject::connect(NodeRefresh, &QAction::triggered, this, [this] { NodeRefreshClick(); });
  treeViewport_ = DirTree->viewport();
  treeViewport_->installEventFilter(this);
  loop_->SetWake([this] { wake_->Wake(); });
  // Comes last because it uses the tab bar and the Set Base button made above.
  FormCreate();
}

// The threads are not waited for. They are told to stop first, so a hand-over that still runs sees
// Terminated before it could reach the records or the tree.
TSrcBrwDlg::~TSrcBrwDlg() {
  for (auto& [node, info] : infos_) {
    if (info->thread) info->thread->Terminate();
  }
  infos_.clear();
  loop_.reset();  // hand-overs still queued are dropped, later ones find no loop
  treeViewport_->removeEventFilter(this);
  delete Form;
}

void TSrcBrwDlg::FormCreate() {
  images_ = TreeImages();
  advanced_ = false;
  TabControl1->setCurrentIndex(0);
  // Called directly because setting a tab that is already current sends no signal; this hides the
  // Set Base button at the start.
  TabControl1Change();
}

bool TSrcBrwDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == treeViewport_ && event->type() == QEvent::MouseButtonPress) {
    auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() == Qt::RightButton) {
      DirTreeMouseDown(press->button(), press->position().toPoint());
      // The press is kept from the tree, which would otherwise make the item current itself and so
      // start loading it.
      return true;
    }
  }
  return QObject::eventFilter(watched, event);
}

// Sets up the dialog for one server. The base label and the kind must be set before BuildTree,
// which makes the first nodes from them and starts the first search.
void TSrcBrwDlg::Prepare(const std::string& host, int port, const std::string& base,
                         std::vector<std::string>* mapping, int timeLimitSeconds) {
  BaseLabel->setText(QString::fromStdString(base));
  timeLimit_ = timeLimitSeconds;
  directories_ = TPublicDirectories::Load();
  kind_ = DirectoryKind(host, directories_);
  host_ = host;
  port_ = port;
  mapping_ = mapping;
  BuildTree();
}

bool TSrcBrwDlg::Execute(const std::string& host, int port, const std::string& base,
                         std::vector<std::string>* mapping, std::string* result, int timeLimitSeconds) {
  Prepare(host, port, base, mapping, timeLimitSeconds);
  bool ok = Form->exec() == QDialog::Accepted;
  // On cancel the caller's result stays as it was. The mapping is borrowed only while the dialog
  // runs and is dropped afterwards.
  if (ok && result) *result = ResultBase();
  mapping_ = nullptr;
  return ok;
}

// Kinds 1 and 2 are searched from an empty base, so the text of the label is not handed out for
// them.
std::string TSrcBrwDlg::ResultBase() const {
  return kind_ == 1 || kind_ == 2 ? std::string() : BaseLabel->text().toStdString();
}

QTreeWidgetItem* TSrcBrwDlg::AddContainer(QTreeWidgetItem* parent, const std::string& text) {
  auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(DirTree);
  item->setText(0, QString::fromStdString(text));
  QIcon icon(images_.copy(tiContainer * 16, 0, 16, 16));
  icon.addPixmap(images_.copy(tiContainerSelected * 16, 0, 16, 16), QIcon::Selected);
  item->setIcon(0, icon);
  item->setData(0, kStateRole, -1);
  // This record is what makes the item a container; AddEntry makes none.
  infos_[item] = std::make_unique<NodeInfo>();
  return item;
}

QTreeWidgetItem* TSrcBrwDlg::AddEntry(QTreeWidgetItem* parent, const std::string& text) {
  auto* item = new QTreeWidgetItem(parent);
  item->setText(0, QString::fromStdString(text));
  item->setIcon(0, QIcon(images_.copy(tiEntry * 16, 0, 16, 16)));
  return item;
}

// Stops the running loads, empties the tree and makes one chain of containers down to the base.
// The threads are stopped before their nodes are deleted.
void TSrcBrwDlg::BuildTree() {
  for (auto& [node, info] : infos_) {
    if (info->thread) info->thread->Terminate();
  }
  infos_.clear();
  DirTree->clear();
  QTreeWidgetItem* last = nullptr;
  if (kind_ == 0) {
    std::vector<std::string> rdns = ldap_calls::ExplodeDn(BaseLabel->text().toStdString());
    // A DN names the deepest part first, so it is walked backwards: "ou=Sales,o=Example" gives
    // o=Example at the top with ou=Sales below it, and ou=Sales is then selected and loaded.
    for (auto rdn = rdns.rbegin(); rdn != rdns.rend(); ++rdn) last = AddContainer(last, *rdn);
  } else {
    last = AddContainer(nullptr, kind_ == 3 ? "c=us" : "Root");
  }
  DirTree->expandAll();
  if (last) Select(last, true);
}

// Makes a node current, with or without the change handler. The earlier flag is put back rather
// than simply set, so a call made inside another one leaves the outer setting alone.
void TSrcBrwDlg::Select(QTreeWidgetItem* node, bool runHandler) {
  bool attached = changeAttached_;
  changeAttached_ = runHandler;
  DirTree->setCurrentItem(node);
  changeAttached_ = attached;
}

TSrcBrwDlg::NodeInfo* TSrcBrwDlg::InfoOf(QTreeWidgetItem* node) const {
  auto found = infos_.find(node);
  return found == infos_.end() ? nullptr : found->second.get();
}

bool TSrcBrwDlg::IsContainer(QTreeWidgetItem* node) const { return InfoOf(node) != nullptr; }

int TSrcBrwDlg::StateImage(QTreeWidgetItem* node) const { return node->data(0, kStateRole).toInt(); }

// Entries are ignored. Any image other than tiLoading brings back the folder icons.
void TSrcBrwDlg::SetStateImage(QTreeWidgetItem* node, int image) {
  if (!IsContainer(node)) return;
  node->setData(0, kStateRole, image);
  if (image == tiLoading) {
    node->setIcon(0, QIcon(images_.copy(tiLoading * 16, 0, 16, 16)));
  } else {
    QIcon icon(images_.copy(tiContainer * 16, 0, 16, 16));
    icon.addPixmap(images_.copy(tiContainerSelected * 16, 0, 16, 16), QIcon::Selected);
    node->setIcon(0, icon);
  }
}

std::vector<std::string> TSrcBrwDlg::RememberedLabels(QTreeWidgetItem* node) const {
  NodeInfo* info = InfoOf(node);
  return info ? info->remembered : std::vector<std::string>{};
}

bool TSrcBrwDlg::Loading(QTreeWidgetItem* node) const {
  NodeInfo* info = InfoOf(node);
  return info && info->thread;
}

bool TSrcBrwDlg::AnyLoading() const {
  for (const auto& [node, info] : infos_) {
    if (info->thread) return true;
  }
  return false;
}

// Joins the labels from the node up to the top: ou=Sales under o=Example gives
// "ou=Sales,o=Example".
std::string TSrcBrwDlg::NodeDn(QTreeWidgetItem* node) const {
  std::string dn;
  for (QTreeWidgetItem* at = node; at; at = at->parent()) {
    if (at->text(0).isEmpty()) break;
    // In kinds 1 to 3 the top item is only a caption such as "Root", so it is left out, and its
    // own DN is empty.
    if (kind_ >= 1 && kind_ <= 3 && !at->parent()) break;
    if (!dn.empty()) dn += ",";
    dn += at->text(0).toStdString();
  }
  return dn;
}

void TSrcBrwDlg::DirTreeChange(QObject* sender, QTreeWidgetItem* node) {
  if (!node || sender != DirTree) return;
  MapBttn->setEnabled(true);
  if (!IsContainer(node)) {
    m_SetBaseBttn->setEnabled(false);
    return;
  }
  m_SetBaseBttn->setEnabled(true);
  // On the simple tab the selection is the base at once; on the advanced tab it changes only
  // through the Set Base button.
  if (!advanced_) BaseLabel->setText(QString::fromStdString(NodeDn(node)));
  StartLoading(node);
}

// Starts the search for a container unless one is already running for it.
void TSrcBrwDlg::StartLoading(QTreeWidgetItem* node) {
  NodeInfo* info = InfoOf(node);
  if (!info || info->thread) return;
  // The public directories are searched only from their top item; what was found below it is not
  // searched further.
  if (kind_ >= 1 && kind_ <= 3 && node->parent() && NodeCount(DirTree) > 1) return;
  std::string dn = kind_ == 3 ? "c=US" : NodeDn(node);
  std::string first, later;
  if (kind_ == 0) {
    first = kContainerFilter;
    later = kPersonFilter;
  } else if (kind_ == 3) {
    // Kind 3 matches names that end in the sample surname; kinds 1 and 2 need the whole name to
    // equal it. The later filter stays empty because these kinds make one pass.
    first = "(cn=*" + directories_.sampleSurname + ")";
  } else {
    first = "(cn=" + directories_.sampleSurname + ")";
  }
  auto* thread = new TQueryFoldThread(this, node, host_, port_, dn, first, later, kind_, advanced_, timeLimit_);
  info->thread = thread;
  if (!thread->Start()) {
    info->thread = nullptr;
    // A thread that never ran cannot free itself, so it is deleted here after the record has let
    // go of it.
    delete thread;
  }
}

void TSrcBrwDlg::MapBttnClick() {
  QTreeWidgetItem* node = DirTree->currentItem();
  if (!node) return;
  // A container is mapped from everything below it, an entry from itself alone.
  RunAttributeMapping(*this, NodeDn(node), IsContainer(node) ? LDAP_SCOPE_SUBTREE : LDAP_SCOPE_BASE);
}

void TSrcBrwDlg::SetBaseBttnClick() {
  QTreeWidgetItem* node = DirTree->currentItem();
  if (!node) return;
  std::string dn = NodeDn(node);
  // An empty DN is written as two quote marks, so the label does not look unset.
  BaseLabel->setText(QString::fromStdString(dn.empty() ? "\"\"" : dn));
}

// Shows the remembered entries of a container and of the containers below it. It expects none of
// them to be in the tree yet, as it does not look for duplicates.
void TSrcBrwDlg::AddRememberedEntries(QTreeWidgetItem* node) {
  NodeInfo* info = InfoOf(node);
  if (!info) return;
  for (const std::string& label : info->remembered) AddEntry(node, label);
  for (int i = 0; i < node->childCount(); ++i) {
    if (IsContainer(node->child(i))) AddRememberedEntries(node->child(i));
  }
}

void TSrcBrwDlg::RemoveEntries(QTreeWidgetItem* node) {
  // Goes backwards because deleting a child shifts the ones after it. The labels stay in the
  // container's record for the next switch.
  for (int i = node->childCount() - 1; i >= 0; --i) {
    QTreeWidgetItem* child = node->child(i);
    if (IsContainer(child)) {
      RemoveEntries(child);
    } else {
      delete child;
    }
  }
}

void TSrcBrwDlg::TabControl1Change() {
  bool advanced = TabControl1->currentIndex() == 1;
  // Set before the early return, so the button is right even when the tab has not changed, as at
  // creation.
  m_SetBaseBttn->setVisible(advanced);
  if (advanced == advanced_) return;
  advanced_ = advanced;
  if (!advanced_) {
    for (int i = DirTree->topLevelItemCount() - 1; i >= 0; --i) {
      QTreeWidgetItem* top = DirTree->topLevelItem(i);
      if (IsContainer(top)) {
        RemoveEntries(top);
      } else {
        delete top;
      }
    }
  } else if (DirTree->topLevelItemCount() > 0) {
    // One top item is enough, since BuildTree makes a single chain.
    AddRememberedEntries(DirTree->topLevelItem(0));
  }
}

// Passes the tree as sender to get through the handler's check; a node still loading is left to
// finish.
void TSrcBrwDlg::NodeRefreshClick() { DirTreeChange(DirTree, DirTree->currentItem()); }

void TSrcBrwDlg::DirTreeMouseDown(Qt::MouseButton button, const QPoint& at) {
  if (button != Qt::RightButton) return;
  QTreeWidgetItem* node = DirTree->itemAt(at);
  if (!node || !IsContainer(node)) return;
  // The menu's Refresh works on the current item, so the clicked node is made current, without
  // loading it just for opening the menu.
  Select(node, false);
  NodePopup->popup(DirTree->viewport()->mapToGlobal(at));
}

// Runs the dialog once, with a null host or base taken as empty text. The dialog is destroyed on
// return, which also stops any load still running.
bool TLdapSourceBrowser::GetSource(const char* host, int port, const char* base, std::vector<std::string>* mapping,
                                   std::string* result) {
  auto dialog = std::make_unique<TSrcBrwDlg>();
  LdapPort = static_cast<unsigned>(port);
  LdapHost = host ? host : "";
  LdapBase = base ? base : "";
  dialog->UserName = LdapUserName;
  dialog->Password = LdapPassword;
  return dialog->Execute(LdapHost, port, LdapBase, mapping, result, TimeOutInSecond);
}
