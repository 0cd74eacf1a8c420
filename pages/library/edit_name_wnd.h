#pragma once
// The name dialog of the macro and gun libraries: a folder or item name, checked against the
// library before the dialog lets it go.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/records.h"
#include "platform/ui/ui.h"

namespace mw {

enum class NameMode { kAddFolder = 0, kAddItem = 1, kRenameFolder = 2, kRenameItem = 3 };

struct NameTexts {
  const char* title[4];   // label_title per mode
  const char* prompt[4];  // label_string per mode
};

template <class Rec>
class CEditName : public ui::DialogLogic {
 public:
  static constexpr const char* kLayout = "editname.xml";
  // `preset` is the current name (empty when adding); the field starts with `initial`, which is
  // the preset unless the user already typed a new name elsewhere.
  CEditName(ui::Shell& shell, const NameTexts& texts, NameMode mode, const std::vector<Rec>& library,
            std::u16string folder, std::u16string preset, std::optional<std::u16string> initial = std::nullopt);

  void Init(ui::Window& window) override;
  std::optional<int> OnNotify(const ui::Notification& n) override;
  const std::u16string& name() const { return name_; }

 private:
  ui::Shell& shell_;
  const NameTexts& texts_;
  NameMode mode_;
  const std::vector<Rec>& library_;
  std::u16string folder_;
  std::u16string preset_;
  std::u16string initial_;
  std::u16string name_;
  ui::Window* window_ = nullptr;

  void ShowMessageBox(const char* key) { shell_.MessageBox(window_, "warning_title_text", key, false); }
  void EnableOk();
  static bool Blank(std::string_view text);
};

}  // namespace mw
