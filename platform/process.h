#pragma once
#include <filesystem>

#include "config/result.h"

namespace mw {

// Starts a program in its own session, detached from this one, so it keeps running when
// this process ends. Fails when the program is missing or cannot be executed.
Status StartDetached(const std::filesystem::path& program);

}  // namespace mw
