#pragma once
// Desktop services for the toolkit-free windows: language texts, the message box (built from
// the skin's msg.xml), file dialogs, pop-up menus from the skin's menu files, links.
#include <QPointer>
#include <QString>
#include <functional>

#include "platform/qt/language.h"
#include "platform/ui/ui.h"

class QDialog;
class QMenu;
class QWidget;

namespace mw::qt {

// Enter is the dialog's OK (its Cancel in a question before a deletion), Escape its Cancel, the
// title bar's × is never default, and the focus starts in the first field, else on the default.
enum class DefaultButton { kOk, kCancel };
void ApplyDialogConventions(QDialog* dialog, DefaultButton default_button = DefaultButton::kOk);

class QtShell : public ui::Shell {
 public:
  using MenuCommand = std::function<void(const std::string&)>;
  QtShell(QString res_dir, const Language& language);
  ~QtShell() override;

  // Where chosen menu items go (the main window's menu-command handler).
  void SetMenuCommandHandler(MenuCommand handler) { on_command_ = std::move(handler); }
  // A menu from a menu file, for the tray icon's context menu. The caller owns it.
  QMenu* BuildMenu(const QString& menu_file, QWidget* parent);

  std::string Text(std::string_view key) override;
  int MessageBox(ui::Window* owner, std::string_view title_key, std::string_view text_key, bool with_cancel) override;
  void ShowError(ui::Window* owner, std::string_view title_key, std::string_view text) override;
  std::optional<std::filesystem::path> OpenFile(ui::Window* owner, const ui::FileFilter& filter) override;
  std::optional<std::filesystem::path> SaveFile(ui::Window* owner, const ui::FileFilter& filter,
                                                std::string_view default_suffix,
                                                std::string_view suggested_name) override;
  int Ask(ui::Window* owner, std::string_view title_key, std::string_view text) override;
  void PopupMenu(std::string_view menu_file, ui::Point at) override;
  bool OpenUrl(std::string_view url) override;
  int RunDialog(ui::Window* owner, std::string_view layout_file, ui::DialogLogic& logic) override;

 private:
  // DefaultButton::kCancel: Enter (and the keyboard at first) on Cancel, for a destructive question.
  int RunBox(ui::Window* owner, const QString& title, const QString& text, bool with_cancel,
             DefaultButton default_button = DefaultButton::kOk);
  static void GiveKeyboardBack(ui::Window* owner);
  // Where a file dialog opens: the folder of the file last picked, at first the user's documents.
  QString FileFolder() const;

  QString res_dir_;
  const Language& language_;
  MenuCommand on_command_;
  QPointer<QMenu> open_menu_;
  QString file_folder_;
};

}  // namespace mw::qt
