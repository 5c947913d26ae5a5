// The LDAP directory source browser: `TLdapSourceBrowser::GetSource` shows "LDAP Directory Source", where the
// user browses a server's tree, picks a base DN and may open the attribute mapping ("Attributes Setup").
// Each container node of the tree is loaded on demand by a thread of its own (`TQueryFoldThread`); every change
// of the tree runs on the dialog's thread, through the hand-over its modal loop serves.
#pragma once

#include <QFont>
#include <QObject>
#include <QPixmap>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QDialog;
class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;
class TQueryFoldThread;
namespace platform {
class ThreadLoop;
namespace ui {
class GuiWake;
}
}  // namespace platform

// The public directory services the browser knows by host name, and the surname its sample searches look for.
// Settings under HKLM "Software\Kestrin Systems\zvLocalCallController\Directory Sources" ("Public Host 1" to
// "Public Host 5", "Sample Surname"); all empty unless configured, and an empty name matches no host.
struct TPublicDirectories {
  std::array<std::string, 5> hosts;  // the first three give kind 1, the fourth kind 2, the fifth kind 3
  std::string sampleSurname;
  static TPublicDirectories Load();
};
constexpr const char* kPublicDirectoriesKey = "Software\\Kestrin Systems\\zvLocalCallController\\Directory Sources";

// The directory kind of a host: 0 an ordinary server, 1 to 3 one of the public services (first match wins).
int DirectoryKind(const std::string& host, const TPublicDirectories& directories);

// The font of the directory dialogs.
QFont DirectoryDialogFont();

// Images of the tree, 16 x 16 each: container, selected container, entry, loading (state image).
enum TTreeImage { tiContainer = 0, tiContainerSelected = 1, tiEntry = 2, tiLoading = 3 };
// The strip of the four images (64 x 16), drawn here; olive is its transparent colour.
QPixmap TreeImages();

class TSrcBrwDlg : public QObject {
 public:
  TSrcBrwDlg();
  // Tells the loading threads to stop (they free themselves) and frees the node records.
  ~TSrcBrwDlg() override;

  // The dialog's run, without the modal part: fills the dialog from the arguments and builds the tree.
  void Prepare(const std::string& host, int port, const std::string& base, std::vector<std::string>* mapping,
               int timeLimitSeconds);
  // Prepare, then the modal run; on OK *result is the chosen base (empty for kinds 1 and 2).
  bool Execute(const std::string& host, int port, const std::string& base, std::vector<std::string>* mapping,
               std::string* result, int timeLimitSeconds);
  // What OK returns for the current kind.
  std::string ResultBase() const;

  // ---- handlers ----
  void FormCreate();
  void DirTreeChange(QObject* sender, QTreeWidgetItem* node);
  void MapBttnClick();
  void SetBaseBttnClick();
  void TabControl1Change();
  void NodeRefreshClick();
  // A press of the right button at a point of the tree's viewport.
  void DirTreeMouseDown(Qt::MouseButton button, const QPoint& at);

  // The DN of a node by the rules of the directory kind.
  std::string NodeDn(QTreeWidgetItem* node) const;
  bool IsContainer(QTreeWidgetItem* node) const;
  // The node's state image: tiLoading while its children load, else -1.
  int StateImage(QTreeWidgetItem* node) const;
  std::vector<std::string> RememberedLabels(QTreeWidgetItem* node) const;
  bool Loading(QTreeWidgetItem* node) const;
  bool AnyLoading() const;
  int Kind() const { return kind_; }
  bool Advanced() const { return advanced_; }
  const std::string& Host() const { return host_; }
  int Port() const { return port_; }
  std::vector<std::string>* Mapping() const { return mapping_; }

  QDialog* Form = nullptr;
  QTabBar* TabControl1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* BaseLabel = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* OkBttn = nullptr;
  QTreeWidget* DirTree = nullptr;
  QPushButton* MapBttn = nullptr;
  QPushButton* m_SetBaseBttn = nullptr;
  QMenu* NodePopup = nullptr;
  QAction* NodeRefresh = nullptr;
  std::string UserName, Password;  // handed over by GetSource; browsing binds anonymously

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class TQueryFoldThread;
  struct NodeInfo {
    TQueryFoldThread* thread = nullptr;
    std::vector<std::string> remembered;
  };

  void BuildTree();
  QTreeWidgetItem* AddContainer(QTreeWidgetItem* parent, const std::string& text);
  QTreeWidgetItem* AddEntry(QTreeWidgetItem* parent, const std::string& text);
  void StartLoading(QTreeWidgetItem* node);
  void AddRememberedEntries(QTreeWidgetItem* node);
  void RemoveEntries(QTreeWidgetItem* node);
  void SetStateImage(QTreeWidgetItem* node, int image);
  NodeInfo* InfoOf(QTreeWidgetItem* node) const;
  void Select(QTreeWidgetItem* node, bool runHandler);

  QObject* treeViewport_ = nullptr;
  std::unique_ptr<platform::ThreadLoop> loop_;  // the hand-overs of the dialog's threads, run by Qt's loop
  std::unique_ptr<platform::ui::GuiWake> wake_;   // what the loop's posts wake on the dialog's thread
  std::string host_;
  int port_ = 389;
  int kind_ = 0;
  int timeLimit_ = 30;
  std::vector<std::string>* mapping_ = nullptr;
  bool advanced_ = false;
  bool changeAttached_ = true;
  TPublicDirectories directories_;
  std::map<QTreeWidgetItem*, std::unique_ptr<NodeInfo>> infos_;
  QPixmap images_;
};

class TLdapSourceBrowser {
 public:
  unsigned LdapPort = 389;
  std::string LdapHost;
  std::string LdapUserName;
  std::string LdapPassword;
  std::string LdapBase;
  int TimeOutInSecond = 30;

  // Shows the dialog; true when it was closed with OK, *result then holding the chosen base. The mapping lines
  // are edited in place by "Attributes Setup".
  bool GetSource(const char* host, int port, const char* base, std::vector<std::string>* mapping,
                 std::string* result);
};

// Loading threads still running (they free themselves once told to stop).
int LiveQueryFoldThreads();
