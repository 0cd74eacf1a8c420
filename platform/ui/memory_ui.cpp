#include "platform/ui/memory_ui.h"

#include <algorithm>
#include <cassert>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace mw::ui {

// std::clamp needs lo <= hi; with an inverted range such as min 10, max 5 the upper bound becomes
// 10, so the value is forced to 10.
void MemoryControl::set_value(int v) { value_ = std::clamp(v, min_, std::max(min_, max_)); }

void MemoryControl::set_range(int minimum, int maximum) {
  min_ = minimum;
  max_ = maximum;
  // Re-clamps the current value into the new range.
  set_value(value_);
}

void MemoryControl::insert_item(int index, std::string_view text) {
  // Out-of-range positions insert at an end: -3 becomes 0, and 99 with two items becomes 2, which
  // appends.
  index = std::clamp(index, 0, item_count());
  items_.insert(items_.begin() + index, std::string(text));
}

void MemoryControl::remove_item(int index) {
  if (index < 0 || index >= item_count()) return;
  items_.erase(items_.begin() + index);
  // A selection left past the end moves to the new last item; emptying the list gives -1.
  if (selected_ >= item_count()) selected_ = item_count() - 1;
}

std::string MemoryControl::item_text(int index) const {
  return index >= 0 && index < item_count() ? items_[static_cast<std::size_t>(index)] : std::string();
}

void MemoryControl::set_item_text(int index, std::string_view text) {
  if (index >= 0 && index < item_count()) items_[static_cast<std::size_t>(index)] = text;
}

std::unique_ptr<MemoryWindow> MemoryWindow::FromLayout(const std::filesystem::path& layout) {
  auto window = std::make_unique<MemoryWindow>();
  // Throws, because the factory has no error channel and a missing layout must stop the test;
  // layout_dir_ is set only after a successful read.
  if (Status read = window->AddNamesFrom(layout); !read) throw std::runtime_error(read.error());
  window->layout_dir_ = layout.parent_path();
  return window;
}

Status MemoryWindow::AddNamesFrom(const std::filesystem::path& layout) {
  std::ifstream in(layout);
  if (!in) return Error{"no layout " + layout.string()};
  std::stringstream text;
  text << in.rdbuf();
  AddNamesFromText(text.str());
  return {};
}

void MemoryWindow::AddNamesFromText(const std::string& xml) {
  // Compiled once. It matches any widget, layout or action tag with a name attribute before its
  // '>', e.g. <widget class="QPushButton" name="ok_btn"> yields ok_btn.
  static const std::regex kNamed(R"re(<(?:widget|layout|action)\b[^>]*\bname="([^"]+)")re");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), kNamed); it != std::sregex_iterator(); ++it)
    Add((*it)[1].str());
}

Status MemoryWindow::BuildTextInto(std::string_view container, std::string_view layout_text) {
  // Unlike BuildInto, this records nothing in built_.
  if (!Find(container)) return Error{"no container " + std::string(container)};
  AddNamesFromText(std::string(layout_text));
  return {};
}

Status MemoryWindow::BuildInto(std::string_view container, std::string_view layout_file) {
  if (!Find(container)) return Error{"no container " + std::string(container)};
  // Relative to layout_dir_, which is empty for a default-constructed window, making the path
  // relative to the working folder.
  if (Status read = AddNamesFrom(layout_dir_ / layout_file); !read) return read;
  built_.emplace_back(layout_file);
  return {};
}

MemoryControl& MemoryWindow::Add(std::string name) {
  // operator[] inserts an empty slot first; a name seen again returns the existing control, so
  // repeated names share one control and its state.
  auto& slot = controls_[name];
  if (!slot) slot = std::make_unique<MemoryControl>(name);
  return *slot;
}

Control* MemoryWindow::Find(std::string_view name) {
  const auto it = controls_.find(name);
  return it == controls_.end() ? nullptr : it->second.get();
}

MemoryControl& MemoryWindow::At(std::string_view name) {
  const auto it = controls_.find(name);
  // Throws so that a misspelled name fails the test at once.
  if (it == controls_.end()) throw std::out_of_range("no control " + std::string(name));
  return *it->second;
}

std::string MemoryShell::Text(std::string_view key) {
  const auto it = texts.find(key);
  // Falls back to the key itself, as Shell::Text specifies.
  return it == texts.end() ? std::string(key) : it->second;
}

int MemoryShell::MessageBox(Window* owner, std::string_view title_key, std::string_view text_key, bool) {
  messages.push_back({std::string(title_key), std::string(text_key), owner != nullptr});
  if (while_message_open) {
    // Moved out and cleared before the call, so it runs only once and a message box opened from
    // inside it does not run it again.
    auto during = std::move(while_message_open);
    while_message_open = nullptr;
    during();
  }
  // With nothing queued the answer is OK (1).
  if (answers.empty()) return 1;
  const int answer = answers.front();
  answers.pop_front();
  return answer;
}

void MemoryShell::ShowError(Window* owner, std::string_view title_key, std::string_view text) {
  messages.push_back({std::string(title_key), std::string(text), owner != nullptr});
}

std::optional<std::filesystem::path> MemoryShell::OpenFile(Window*, const FileFilter&) {
  if (file_answers.empty()) return std::nullopt;
  auto answer = file_answers.front();
  file_answers.pop_front();
  return answer;
}

std::optional<std::filesystem::path> MemoryShell::SaveFile(Window* owner, const FileFilter& filter, std::string_view,
                                                           std::string_view suggested_name) {
  suggested_names.emplace_back(suggested_name);
  // Shares the file_answers queue with OpenFile.
  return OpenFile(owner, filter);
}

int MemoryShell::Ask(Window* owner, std::string_view title_key, std::string_view text) {
  messages.push_back({std::string(title_key), std::string(text), owner != nullptr});
  if (answers.empty()) return 1;
  const int answer = answers.front();
  answers.pop_front();
  return answer;
}

int MemoryShell::RunDialog(Window* owner, std::string_view layout_file, DialogLogic& logic) {
  dialogs.emplace_back(layout_file);
  // Throws when the dialog's layout file is missing.
  auto window = MemoryWindow::FromLayout(layout_dir / layout_file);
  Control* overlay = owner ? owner->Find("disable_window_ver") : nullptr;
  if (overlay) overlay->set_visible(true);
  logic.Init(*window);
  int result = 0;
  if (!dialog_drivers.empty()) {
    Driver drive = std::move(dialog_drivers.front());
    dialog_drivers.pop_front();
    std::optional<int> closed;
    drive(*window, [&](Notification n) {
      // Once OnNotify has given a result, later notifications skip the logic and return the same
      // result, so the driver can see the dialog has closed.
      if (!closed) closed = logic.OnNotify(n);
      return closed;
    });
    // With no driver, or one that never closes the dialog, the result is 0 (cancel).
    result = closed.value_or(0);
  }
  // Read before hiding, so a test can see whether the overlay was still shown when the dialog
  // ended.
  owner_dimmed_during_dialog = overlay && overlay->visible();
  if (overlay) overlay->set_visible(false);
  return result;
}

}  // namespace mw::ui
