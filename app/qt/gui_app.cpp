#include "app/qt/gui_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

#include "app/msg_wnd.h"
#include "pages/buttons/button_page.h"
#include "pages/guns/gun_page.h"
#include "pages/macros/macro_page.h"
#include "pages/lighting/light_page.h"
#include "pages/lighting/select_color_wnd.h"
#include "pages/performance/performance_page.h"
#include "platform/diagnostics.h"
#include "platform/process.h"
#include "platform/qt/qt_input_capture.h"
#include "platform/qt/shown_hook.h"

namespace mw::qt {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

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

}  // namespace

GuiApp::GuiApp(GuiOptions options) : options_(std::move(options)) {}

GuiApp::~GuiApp() {
  main_.reset();  // waits for an apply in flight
  if (link_) link_->SetEventNotifier(nullptr);
  context_.reset();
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
  app->store_ = std::make_unique<ConfigStore>(loc.data_dir, app->options_.settings);
  app->store_->profile_base_name = app->language_.Text(QStringLiteral("profile_text")).toStdU16String();
  auto add = [&](std::vector<std::string> w) { app->load_warnings_.insert(app->load_warnings_.end(), w.begin(), w.end()); };
  add(app->store_->LoadTemplate(loc.template_path));
  add(app->store_->LoadAppState());
  add(app->store_->LoadAll());
  StartupMark("store");

  app->link_ = std::make_unique<DeviceLink>(std::move(app->options_.bridge));
  // The frame only: each tab's page is built when it is first shown.
  app->window_ = QtWindow::Load(res, QStringLiteral("main.xml"), app->language_, nullptr, error);
  if (!app->window_) return nullptr;
  StartupMark("main-layout");
  // Applied once the widgets exist, so each is polished once, at show.
  app->skin_ = std::make_unique<SkinSwitch>(loc.res_dir, app->options_.settings_file);
  if (Status skin = app->skin_->ApplyStored(); !skin) app->load_warnings_.push_back(skin.error());
  StartupMark("skin");
  return app;
}

void GuiApp::Post(std::function<void()> fn) {
  QMetaObject::invokeMethod(context_.get(), std::move(fn), Qt::QueuedConnection);
}

void GuiApp::Start() {
  context_ = std::make_unique<QObject>();
  QWidget* root = window_->widget();
  root->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  root->setFixedSize(800, 572);
  window_->DragBy("title_bar");
  const QString res = Q(options_.location.res_dir.string());
  const QIcon icon(QDir(res).filePath("logo.png"));
  root->setWindowIcon(icon);
  if (auto* logo = root->findChild<QAbstractButton*>("logo_btn")) {
    logo->setIcon(icon);
    logo->setIconSize(QSize(26, 26));
  }

  const bool tray = options_.use_tray && QSystemTrayIcon::isSystemTrayAvailable();
  capture_ = std::make_unique<QtInputCapture>();
  // Each controller is made when its tab is first shown.
  pages_ = std::make_unique<PageSet>();
  pages_->Add(kButtonsTab, [this] {
    return std::make_unique<CButtonPage>(ButtonPageParts{
        *shell_, *store_, *capture_, [this](std::uint32_t argb) { return PickColor(*shell_, window_.get(), argb); }});
  });
  pages_->Add(kPerformanceTab, [this] { return std::make_unique<CPerformancePage>(*shell_, *store_, options_.settings); });
  pages_->Add(kLightingTab, [this] { return std::make_unique<CLightPage>(*shell_, *store_); });
  pages_->Add(kMacrosTab, [this] {
    return std::make_unique<CMacroPage>(*shell_, *store_, *capture_, [this] { main_->OnLibraryChanged(); });
  });
  pages_->Add(kGunsTab, [this] { return std::make_unique<CGunPage>(*shell_, *store_, [this] { main_->OnLibraryChanged(); }); });
  dpi_popup_ = std::make_unique<QtDpiPopup>(res, language_);
  main_ = std::make_unique<CMainWnd>(MainWindowParts{
      .window = *window_,
      .shell = *shell_,
      .store = *store_,
      .link = *link_,
      .settings = options_.settings,
      .pointer = *options_.pointer,
      .pages = *pages_,
      .dpi_popup = *dpi_popup_,
      .exe_dir = options_.location.exe_dir,
      .tray_available = tray,
      .post_to_ui = [this](std::function<void()> fn) { Post(std::move(fn)); },
      .after_first_frame = [this](std::function<void()> fn) {
        AfterFirstFrame(window_->widget(), context_.get(), std::move(fn), kFirstFrameLatestMs);
      },
      .quit = [] { QApplication::quit(); },
      .start_program = [](const std::filesystem::path& p) { return StartDetached(p); },
      .switch_skin =
          [this] {
            if (Status switched = skin_->Toggle(); !switched)
              shell_->ShowError(window_.get(), "warning_title_text", switched.error());
          },
  });
  window_->SetHandler([this](const ui::Notification& n) { main_->OnNotify(n); });
  shell_->SetMenuCommandHandler([this](const std::string& command) { main_->OnMenuCommand(command); });
  link_->SetEventNotifier([this] { Post([this] { main_->OnDeviceEvents(); }); });

  root->installEventFilter(new CloseToTray(
      [this, tray] {
        if (tray)
          main_->OnNotify({"click", "exit_btn", 0});
        else
          QApplication::quit();  // without a tray the window's close is the way out
      },
      root));

  if (tray) {
    QApplication::setQuitOnLastWindowClosed(false);
    tray_ = std::make_unique<QSystemTrayIcon>(icon);
    tray_->setToolTip(root->windowTitle());
    tray_menu_.reset(shell_->BuildMenu(QStringLiteral("traymenu.xml"), nullptr));
    tray_->setContextMenu(tray_menu_.get());
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, context_.get(), [this](auto reason) {
      if (reason == QSystemTrayIcon::Trigger) main_->OnTrayClick();
    });
  }

  main_->Start(options_.start_hidden);
  if (tray_) {
    tray_->setToolTip(root->windowTitle());
    tray_->show();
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
  if (!messages.empty())
    Post([this, messages] {
      for (const std::string& text : messages) shell_->ShowError(window_.get(), "warning_title_text", text);
    });
}

}  // namespace mw::qt
