#include "app/qt/gui_app.h"

#include <cctype>
#include <tuple>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QVBoxLayout>
#include <QCloseEvent>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>
#include <QAction>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QMenu>
#include <QImageReader>
#include <QPixmap>
#include <QScreen>
#include <QShortcut>
#include <QFile>
#include <QFileInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <QSystemTrayIcon>
#include <cstdio>

#include "platform/ui/msg_wnd.h"
#include "app/rules_wnd.h"
#include "app/settings_wnd.h"
#include "pages/buttons/button_page.h"
#include "pages/guns/gun_page.h"
#include "pages/macros/macro_page.h"
#include "pages/lighting/light_page.h"
#include "pages/lighting/select_color_wnd.h"
#include "pages/performance/performance_page.h"
#include "platform/autostart.h"
#include "platform/diagnostics.h"
#include "platform/process.h"
#include "platform/qt/qt_input_capture.h"
#include "platform/qt/shown_hook.h"
#include "platform/qt/user_settings.h"

namespace mw::qt {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The guide's screenshots are as wide as the window they show: each is scaled to `width` (its
// height follows), one in a table's cell to half of it, so the text never scrolls sideways.
void FitPictures(QTextDocument& document, int width) {
  std::vector<std::pair<int, int>> pictures;  // position, length: found first, changed after
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().isValid() && it.fragment().charFormat().isImageFormat())
        pictures.emplace_back(it.fragment().position(), it.fragment().length());
  QTextCursor at(&document);
  for (const auto& [position, length] : pictures) {
    at.setPosition(position);
    at.setPosition(position + length, QTextCursor::KeepAnchor);
    QTextImageFormat picture = at.charFormat().toImageFormat();
    picture.setWidth(at.currentTable() ? width / 2 - 12 : width);
    at.setCharFormat(picture);
  }
}

// The user guide's window: Escape closes it, as it closes a dialog.
class GuideWindow : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) return void(close());
    QTextBrowser::keyPressEvent(event);
  }
};

// Work that waits for the window's first picture does not wait longer than this for it.
constexpr int kFirstFrameLatestMs = 1000;

// The DPI indicator (the skin's dpi.xml): a small window in the screen's top-left corner,
// on top, that never takes the focus from the user's application.
class QtDpiPopup : public DpiPopupHost {
 public:
  QtDpiPopup(QString res_dir, const Language& language) : res_dir_(std::move(res_dir)), language_(language) {}
  ~QtDpiPopup() override { Close(); }

  void ShowText(const std::string& text) override {
    if (!window_) {
      QString error;
      window_ = QtWindow::Load(res_dir_, QStringLiteral("dpi.xml"), language_, nullptr, &error);
      if (!window_) {
        std::fprintf(stderr, "mousewright: %s\n", qPrintable(error));
        return;
      }
      QWidget* w = window_->widget();
      w->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
      w->setAttribute(Qt::WA_ShowWithoutActivating);
      if (window_->Find("dpi_value_label")) w->setGeometry(20, 20, 150, 150);
    }
    if (ui::Control* label = window_->Find("dpi_value_label")) label->set_text(text);
    window_->widget()->show();
  }
  void Close() override {
    if (window_) delete window_->widget();
    window_.reset();
  }
  bool IsOpen() const override { return window_ != nullptr; }

 private:
  QString res_dir_;
  const Language& language_;
  std::unique_ptr<QtWindow> window_;
};

// Closing the frameless window from the desktop (Alt+F4) acts like its own close button.
class CloseToTray : public QObject {
 public:
  CloseToTray(std::function<void()> on_close, QObject* parent) : QObject(parent), on_close_(std::move(on_close)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Close) return false;
    event->ignore();
    on_close_();
    return true;
  }

 private:
  std::function<void()> on_close_;
};

// Qt's standard dialogs (the file dialog) speak the program's language where Qt ships it.
std::unique_ptr<QTranslator> InstallQtTranslations(const std::string& code) {
  const QLocale locale(QString::fromStdString(code));
  QLocale::setDefault(locale);
  auto translator = std::make_unique<QTranslator>();
  if (code == kEnglish ||
      !translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return nullptr;
  QCoreApplication::installTranslator(translator.get());
  return translator;
}

// The logo as the window's icon and in the title bar. Read as PNG outright: guessing the format
// makes Qt load every image plugin to ask each, milliseconds at every start. A logo that cannot
// be read leaves the icon empty.
QIcon ShowLogo(QWidget* root, const QString& res) {
  Result<QByteArray> logo_png = ReadSkinFile(QDir(res).filePath("logo.png"));
  if (!logo_png) logo_png = QByteArray();
  QBuffer logo_file(&*logo_png);
  QImageReader logo_reader(&logo_file, "png");
  logo_reader.setAutoDetectImageFormat(false);
  const QIcon icon(QPixmap::fromImage(logo_reader.read()));
  root->setWindowIcon(icon);
  if (auto* logo = root->findChild<QAbstractButton*>("logo_btn")) {
    logo->setIcon(icon);
    logo->setIconSize(QSize(26, 26));
  }
  return icon;
}

}  // namespace

GuiApp::GuiApp(GuiOptions options) : options_(std::move(options)) {}

GuiApp::~GuiApp() {
  FlushEdits();
  main_.reset();  // waits for an apply in flight
  if (core_ && core_->link()) core_->link()->SetEventNotifier(nullptr);
  store_events_.reset();
  store_watch_.reset();
  reload_timer_.reset();
  context_.reset();
}

void GuiApp::FlushEdits() {
  if (core_) core_->StopAutosave();
}

void GuiApp::OnSaved(const StagedSave& saved) {
  if (!saved.status) {
    // Nothing unsaved stays on screen as if it were kept: the window shows the disk.
    shell_->ShowError(window_.get(), "warning_title_text", shell_->Text("save_failed_text") + "\n" + saved.status.error());
    (void)core_->RevertToDisk();
    if (main_) main_->OnStoreReloaded();
    return;
  }
  if (saved.outside_change) ReloadFromDisk();
}

void GuiApp::ReloadFromDisk() {
  // A folder or database put in place of the one open is read from then on.
  std::vector<std::string> warnings;
  auto reopened = core_->ReopenIfReplaced(&warnings);
  for (const std::string& w : warnings) std::fprintf(stderr, "mousewright: %s\n", w.c_str());
  if (!reopened) {
    std::fprintf(stderr, "mousewright: %s\n", reopened.error().c_str());
    return;
  }
  if (*reopened) {
    if (main_) main_->OnStoreReloaded();
    return;
  }
  auto changed = core_->ReloadIfChanged(/*wait=*/false);
  if (!changed) {
    reload_timer_->start(100);  // a save holds the lock: soon again
    return;
  }
  if (*changed != 0 && main_) main_->OnStoreReloaded();
}

std::unique_ptr<GuiApp> GuiApp::Create(GuiOptions options, QString* error) {
  std::unique_ptr<GuiApp> app(new GuiApp(std::move(options)));
  const QString res = Q(app->options_.location.res_dir.string());
  const std::string language = app->options_.language.empty()
                                   ? ChooseLanguage(app->options_.location.res_dir, app->options_.settings_file)
                                   : app->options_.language;
  app->language_.Load(app->options_.location.res_dir, language);
  app->qt_texts_ = InstallQtTranslations(language);
  app->shell_ = std::make_unique<QtShell>(res, app->language_);
  StartupMark("language");

  const StoreLocation& loc = app->options_.location;
  CoreOptions core;
  core.location = loc;
  core.settings = app->options_.settings;
  core.bridge = std::move(app->options_.bridge);
  core.profile_base_name = app->language_.Text(QStringLiteral("profile_text")).toStdU16String();
  core.autosave = true;
  core.history = true;
  core.pointer_settings_applied = true;
  core.allow_unavailable_store = true;
  GuiApp* raw = app.get();
  core.on_saved = [raw](const StagedSave& saved) { raw->Post([raw, saved] { raw->OnSaved(saved); }); };
  core.on_damaged = [raw](const std::string& problem) {
    raw->Post([raw, problem] {
      std::string text = raw->shell_->Text("store_warning_text");
      for (const std::string& w : raw->core_->RecoverDamaged(problem)) text += "\n• " + w;
      if (raw->main_) raw->main_->OnStoreReloaded();
      raw->shell_->ShowError(raw->window_.get(), "warning_title_text", text);
    });
  };
  // The store stays as it is and its commands still see damage they meet; the next start checks again.
  core.on_check_failed = [](const std::string& why) {
    std::fprintf(stderr, "mousewright: the store's full check could not run (%s); it runs again at the next start\n",
                 why.c_str());
  };
  auto opened = AppCore::Open(std::move(core));
  if (!opened) {
    if (error) *error = QString::fromStdString(opened.error());
    return nullptr;
  }
  app->core_ = std::move(opened).value();
  // The mouse the environment names (MOUSEWRIGHT_DEVICE), made by the core; started by the window.
  if (auto device = app->core_->Device(); !device) {
    if (error) *error = QString::fromStdString(device.error());
    return nullptr;
  }
  app->unavailable_ = app->core_->store().unavailable_reason();
  if (app->unavailable_.empty()) app->load_warnings_ = app->core_->warnings();
  StartupMark("store");

  if (app->options_.before_first_widget) app->options_.before_first_widget();
  // Applied before any widget exists: a style sheet set on widgets already made sends each a
  // style change, and combo boxes build their pop-up lists for it.
  app->skin_ = std::make_unique<SkinSwitch>(loc.res_dir, app->options_.settings_file);
  if (Status skin = app->skin_->ApplyStored(); !skin) {
    std::fprintf(stderr, "mousewright: %s\n", skin.error().c_str());
    app->skin_warning_ = skin.error();
  }
  StartupMark("skin");
  // The frame only: each tab's page is built when it is first shown.
  app->window_ = QtWindow::Load(res, QStringLiteral("main.xml"), app->language_, nullptr, error);
  if (!app->window_) return nullptr;
  StartupMark("main-layout");
  return app;
}

void GuiApp::OpenHelp() {
  const std::filesystem::path dir = options_.location.res_dir / "help";
  QFile guide(Q((dir / "README.md").string()));
  // Only a plain file of a guide's size: a FIFO or a huge file there would hold the window.
  constexpr qint64 kLargestGuide = 4 << 20;
  const QFileInfo found(guide.fileName());
  if (!found.isFile() || found.size() > kLargestGuide || !guide.open(QIODevice::ReadOnly)) {
    shell_->ShowError(window_.get(), "warning_title_text",
                      FillIn(shell_->Text("help_missing_text"), {guide.fileName().toStdString()}));
    return;
  }
  if (!help_) {
    // A window of its own above the main one, closed by Escape like a dialog.
    help_ = new GuideWindow(window_->widget());
    help_->setObjectName(QStringLiteral("help_window"));
    help_->setWindowFlag(Qt::Window);
    help_->setAttribute(Qt::WA_DeleteOnClose);
    help_->setWindowTitle(Q(shell_->Text("help_title_text")));
    help_->setOpenExternalLinks(true);
    help_->setSearchPaths({Q(dir.string())});
    help_->resize(760, 600);
  }
  help_->setMarkdown(QString::fromUtf8(guide.readAll()));
  FitPictures(*help_->document(), 680);
  help_->show();
  help_->raise();
  help_->activateWindow();
}

void GuiApp::OpenSettings() {
  UserChoices now;
  for (const LanguageChoice& l : AvailableLanguages(options_.location.res_dir))
    now.languages.emplace_back(l.code, l.native_name.toStdString());
  if (!options_.settings_file.empty()) now.language = StoredLanguage(options_.settings_file);
  const AutostartState autostart = ReadAutostart(options_.autostart_entry);
  now.autostart = autostart.enabled;
  now.start_hidden = autostart.hidden;
  now.autostart_possible = !options_.autostart_entry.empty();
  CSettingsWnd dialog(*shell_, now);
  const int result = shell_->RunDialog(window_.get(), CSettingsWnd::kLayout, dialog);
  if (result == CSettingsWnd::kQuit) return main_->OnMenuCommand("exit");
  if (result == CSettingsWnd::kRules) return OpenRules();
  if (result != 1) return;
  const UserChoices& chosen = dialog.chosen();
  std::string failed;
  if (chosen.language != now.language) {
    if (options_.settings_file.empty())
      failed += shell_->Text("settings_not_kept_text");
    else if (Status kept = StoreLanguage(options_.settings_file, chosen.language); !kept)
      failed += kept.error();
  }
  if (now.autostart_possible && (chosen.autostart != now.autostart || chosen.start_hidden != now.start_hidden)) {
    const std::filesystem::path program = QCoreApplication::applicationFilePath().toStdString();
    if (Status written = WriteAutostart(options_.autostart_entry, program, {chosen.autostart, chosen.start_hidden}); !written)
      failed += (failed.empty() ? "" : "\n") + written.error();
  }
  if (!failed.empty())
    shell_->ShowError(window_.get(), "warning_title_text", shell_->Text("save_failed_text") + "\n" + failed);
}

void GuiApp::OpenRules() {
  std::vector<FrontWindow> open;
  if (focus_watcher_)
    for (FrontWindow& w : focus_watcher_->OpenWindows())
      if (!IsProgramWindow(w)) open.push_back(std::move(w));
  // Where the desktop lists no windows (KWin, GNOME Shell), the last one in front is offered.
  if (open.empty() && main_->last_other_front()) open.push_back(*main_->last_other_front());
  CRulesWnd dialog(RulesDialogParts{
      .shell = *shell_,
      .core = *core_,
      .open_windows = std::move(open),
      .last_front = main_->last_other_front(),
      .watcher = focus_watcher_ ? focus_watcher_->name() : std::string(),
      .why_not_seen = why_not_following_,
      .paused = main_->follow_paused(),
      .set_paused = [this](bool paused) { main_->SetFollowPaused(paused); },
  });
  (void)shell_->RunDialog(window_.get(), CRulesWnd::kLayout, dialog);
  main_->OnStoreReloaded();
}

void GuiApp::Post(std::function<void()> fn) {
  std::lock_guard lock(post_mutex_);
  if (context_) QMetaObject::invokeMethod(context_.get(), std::move(fn), Qt::QueuedConnection);
}

void GuiApp::StartFollowing() {
  // Only where the program is on a desktop: offscreen (tests, screenshots) a watcher would see
  // another display's windows.
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
    why_not_following_ = "the program runs without a desktop (" + platform.toStdString() + ")";
    return;
  }
  FocusWatcherChoice choice = OpenFocusWatcher();
  if (!choice.watcher) {
    why_not_following_ = choice.why_none;
    return;
  }
  focus_watcher_ = std::move(choice.watcher);
  focus_events_ = std::make_unique<QSocketNotifier>(focus_watcher_->fd(), QSocketNotifier::Read);
  const auto dispatch = [this] {
    auto changed = focus_watcher_->Dispatch();
    if (!changed) {
      std::fprintf(stderr, "mousewright: %s; profiles no longer follow the window in front\n", changed.error().c_str());
      focus_events_->setEnabled(false);  // a lost connection would fire at once again
      return;
    }
    if (*changed) main_->OnWindowInFront(std::move(**changed));
  };
  QObject::connect(focus_events_.get(), &QSocketNotifier::activated, context_.get(), dispatch);
  dispatch();  // the window in front now
}

void GuiApp::OnShowRequest(const QString& activation_token) {
  // Qt's Wayland platform activates the next window it raises with the token in this variable
  // (and clears it); elsewhere it is not read.
  if (!activation_token.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
    qputenv("XDG_ACTIVATION_TOKEN", activation_token.toLatin1());
  if (main_) return main_->OnShowRequest();
  QWidget* root = window_->widget();
  root->showNormal();
  root->raise();
  root->activateWindow();
}

void GuiApp::StartUnavailable() {
  std::fprintf(stderr, "mousewright: %s\n", unavailable_.c_str());
  QWidget* root = window_->widget();
  root->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  root->setFixedSize(800, 572);
  window_->DragBy("title_bar");
  (void)ShowLogo(root, Q(options_.location.res_dir.string()));
  // Nothing of the store is shown, not even made-up defaults: the pages and every control
  // that would change something stay away.
  for (const char* name : {"nav_bar", "config_tab", "profile_bar", "skin_btn", "setting_btn", "device_status_label",
                           "unwritten_label", "apply_status_label"})
    if (auto* w = root->findChild<QWidget*>(QString::fromLatin1(name))) w->hide();
  auto* panel = new QWidget(root);
  auto* panel_layout = new QVBoxLayout(panel);
  panel_layout->setContentsMargins(40, 32, 40, 32);
  std::string why = unavailable_;
  why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));  // a sentence of its own here
  auto* reason = new QLabel(Q(shell_->Text("store_unavailable_text") + "\n\n" + why), panel);
  reason->setObjectName(QStringLiteral("store_unavailable_label"));
  reason->setWordWrap(true);
  reason->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  reason->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  panel_layout->addWidget(reason, 1);
  if (auto* layout = root->findChild<QVBoxLayout*>(QStringLiteral("frame_layout"))) layout->addWidget(panel, 1);
  if (auto* exit = root->findChild<QAbstractButton*>(QStringLiteral("exit_btn")))
    QObject::connect(exit, &QAbstractButton::clicked, context_.get(), [] { QCoreApplication::exit(0); });
  if (auto* min = root->findChild<QAbstractButton*>(QStringLiteral("min_btn")))
    QObject::connect(min, &QAbstractButton::clicked, context_.get(), [root] { root->showMinimized(); });
  root->show();
}

void GuiApp::Start() {
  {
    std::lock_guard lock(post_mutex_);
    context_ = std::make_unique<QObject>();
  }
  if (!unavailable_.empty()) return StartUnavailable();
  // Another process's change to the store folder is read and shown; the window's own saves
  // change nothing that was not already in memory.
  reload_timer_ = std::make_unique<QTimer>();
  reload_timer_->setSingleShot(true);
  QObject::connect(reload_timer_.get(), &QTimer::timeout, context_.get(), [this] { ReloadFromDisk(); });
  // The folder is watched as a name: one moved away and another put in its place is followed.
  if (auto watch = StoreWatch::Start(options_.location.data_dir)) {
    store_watch_.emplace(std::move(*watch));
    store_events_ = std::make_unique<QSocketNotifier>(store_watch_->fd(), QSocketNotifier::Read);
    QObject::connect(store_events_.get(), &QSocketNotifier::activated, context_.get(), [this] {
      auto changes = store_watch_->Drain();
      if (!changes) {
        std::fprintf(stderr, "mousewright: %s\n", changes.error().c_str());
        store_events_->setEnabled(false);  // a watch that cannot be read would fire at once again
        return;
      }
      if (changes->store) ReloadFromDisk();
    });
  } else {
    std::fprintf(stderr, "mousewright: %s; changes made by other programs show after a restart\n", watch.error().c_str());
  }
  QWidget* root = window_->widget();
  root->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  root->setFixedSize(800, 572);
  window_->DragBy("title_bar");
  const QString res = Q(options_.location.res_dir.string());
  const QIcon icon = ShowLogo(root, res);

  const bool tray = options_.use_tray && (options_.assume_tray || QSystemTrayIcon::isSystemTrayAvailable());
  capture_ = std::make_unique<QtInputCapture>();
  // Each controller is made when its tab is first shown.
  pages_ = std::make_unique<PageSet>();
  pages_->Add(kButtonsTab, [this] {
    return std::make_unique<CButtonPage>(ButtonPageParts{
        *shell_, *core_, *capture_, [this](ui::Window* owner, std::uint32_t argb) { return PickColor(*shell_, owner, argb); }});
  });
  pages_->Add(kPerformanceTab, [this] { return std::make_unique<CPerformancePage>(*shell_, *core_, options_.settings); });
  pages_->Add(kLightingTab, [this] { return std::make_unique<CLightPage>(*shell_, *core_); });
  pages_->Add(kMacrosTab, [this] {
    return std::make_unique<CMacroPage>(*shell_, *core_, *capture_, [this] { main_->OnLibraryChanged(); },
                                        [this](const std::string& note) { main_->ShowUndoNote(note); });
  });
  pages_->Add(kGunsTab, [this] {
    return std::make_unique<CGunPage>(*shell_, *core_, [this] { main_->OnLibraryChanged(); },
                                      [this](const std::string& note) { main_->ShowUndoNote(note); });
  });
  dpi_popup_ = std::make_unique<QtDpiPopup>(res, language_);
  main_ = std::make_unique<CMainWnd>(MainWindowParts{
      .window = *window_,
      .shell = *shell_,
      .core = *core_,
      .link = *core_->link(),
      .settings = options_.settings,
      .start_device = [this] { (void)core_->OpenDevice(); },  // the link exists since Create: nothing to fail
      .pages = *pages_,
      .dpi_popup = *dpi_popup_,
      .exe_dir = options_.location.exe_dir,
      .tray_available = tray,
      .post_to_ui = [this](std::function<void()> fn) { Post(std::move(fn)); },
      .after_first_frame = [this](std::function<void()> fn) {
        AfterFirstFrame(window_->widget(), context_.get(), std::move(fn), kFirstFrameLatestMs);
      },
      // Straight out of the event loop: quit() would first ask the windows to close, and the
      // main window answers a close by going to the tray.
      .quit = [] { QCoreApplication::exit(0); },
      .start_program = [](const std::filesystem::path& p) { return StartDetached(p); },
      .switch_skin =
          [this] {
            if (Status switched = skin_->Toggle(); !switched)
              shell_->ShowError(window_.get(), "warning_title_text", switched.error());
          },
      .apply = [this] { return core_->Apply(*options_.pointer); },
      .not_written_to_mouse = [this] { return core_->NotWrittenToMouse(); },
      .open_settings = [this] { OpenSettings(); },
      .open_help = [this] { OpenHelp(); },
      .tell_once_from_tray =
          [this](const std::string& text) {
            // Once per user (kept in the settings file), or once per run where nothing is kept.
            if (told_about_tray_ || !tray_) return;
            told_about_tray_ = true;
            if (!options_.settings_file.empty()) {
              if (ReadSetting(options_.settings_file, "told_about_tray") == "1") return;
              (void)WriteSetting(options_.settings_file, "told_about_tray", "1");
            }
            tray_->showMessage(window_->widget()->windowTitle(), Q(text), QSystemTrayIcon::Information, 8000);
          },
      .capturing = [this] { return capture_->capturing(); },
      .show_follow_paused =
          [this](bool paused) {
            if (!tray_menu_) return;
            if (auto* item = tray_menu_->findChild<QAction*>(QStringLiteral("follow_pause"))) item->setChecked(paused);
          },
      .open_rules = [this] { OpenRules(); },
  });
  window_->SetHandler([this](const ui::Notification& n) { main_->OnNotify(n); });
  shell_->SetMenuCommandHandler([this](const std::string& command) { main_->OnMenuCommand(command); });
  // Ctrl+Z and Ctrl+Shift+Z (and the desktop's other keys for them) take back and redo the
  // store's changes; a text field with the focus keeps them for its own text.
  // Ctrl+Q ends the program from the window, tray or not; Ctrl+Tab and Ctrl+Shift+Tab go to
  // the next and the previous tab.
  for (const auto& [standard, own, command] : {std::tuple{QKeySequence::Undo, "Ctrl+Z", "undo"},
                                               std::tuple{QKeySequence::Redo, "Ctrl+Shift+Z", "redo"},
                                               std::tuple{QKeySequence::Quit, "Ctrl+Q", "exit"},
                                               std::tuple{QKeySequence::NextChild, "Ctrl+Tab", "next_tab"},
                                               std::tuple{QKeySequence::PreviousChild, "Ctrl+Shift+Backtab", "previous_tab"},
                                               std::tuple{QKeySequence::HelpContents, "F1", "help"}}) {
    QList<QKeySequence> keys = QKeySequence::keyBindings(standard);
    if (!keys.contains(QKeySequence(QString::fromLatin1(own)))) keys.append(QKeySequence(QString::fromLatin1(own)));
    auto* shortcut = new QShortcut(root);
    shortcut->setKeys(keys);
    QObject::connect(shortcut, &QShortcut::activated, context_.get(), [this, command] { main_->OnMenuCommand(command); });
  }
  core_->link()->SetEventNotifier([this] { Post([this] { main_->OnDeviceEvents(); }); });

  root->installEventFilter(new CloseToTray(
      [this, tray] {
        if (tray)
          main_->OnNotify({"click", "exit_btn", 0});
        else
          QCoreApplication::exit(0);  // without a tray the window's close is the way out
      },
      root));

  if (tray) {
    QApplication::setQuitOnLastWindowClosed(false);
    tray_menu_.reset(shell_->BuildMenu(QStringLiteral("traymenu.xml"), nullptr));
  }
  if (tray && QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = std::make_unique<QSystemTrayIcon>(icon);
    tray_->setToolTip(root->windowTitle());
    tray_->setContextMenu(tray_menu_.get());
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, context_.get(), [this](auto reason) {
      if (reason == QSystemTrayIcon::Trigger) main_->OnTrayClick();
    });
  }

  main_->Start(options_.start_hidden);
  StartFollowing();
  AfterFirstFrame(window_->widget(), context_.get(), [this] { core_->CheckStoreInBackground(); }, kFirstFrameLatestMs);
  if (tray_) {
    tray_->setToolTip(root->windowTitle());
    tray_->show();
    // The title names the profile in force (and the rule that chose it): so does the tooltip.
    QObject::connect(root, &QWidget::windowTitleChanged, tray_.get(), [this](const QString& title) { tray_->setToolTip(title); });
  }
  // One message after the other, never one box over another.
  std::vector<std::string> messages;
  if (const auto& problems = options_.settings.problems; !problems.empty()) {
    const std::string file = options_.device_file.empty() ? "-" : options_.device_file.string();
    messages.push_back(NoticesText(*shell_, FillIn(shell_->Text("device_problems_text"), {file}), problems));
  }
  if (!load_warnings_.empty()) {
    std::string text = shell_->Text("store_warning_text");
    for (const std::string& w : load_warnings_) text += "\n• " + w;
    messages.push_back(text);
  }
  if (!skin_warning_.empty()) messages.push_back(shell_->Text("skin_look_failed_text") + "\n" + skin_warning_);
  if (const auto& problems = language_.problems(); !problems.empty()) {
    std::string text = shell_->Text("language_damaged_text");
    for (const std::string& p : problems) text += "\n• " + p;
    messages.push_back(text);
  }
  if (!messages.empty())
    Post([this, messages] {
      for (const std::string& text : messages) shell_->ShowError(window_.get(), "warning_title_text", text);
    });
}

}  // namespace mw::qt
