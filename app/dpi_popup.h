#pragma once
#include <string>

namespace mw {

// The small DPI indicator shown when the DPI level changes on the mouse; the platform
// provides the window (it must not take the focus from the user's application).
class DpiPopupHost {
 public:
  virtual ~DpiPopupHost() = default;
  virtual void ShowText(const std::string& text) = 0;  // creates it or updates its text
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
};

}  // namespace mw
