// SPDX-License-Identifier: Apache-2.0
#pragma once
// The desktop's tools started through GIO with an argument vector, never a shell.

#include <memory>

#include "features/deep_link/core/registration.hpp"

namespace orm::features {

std::shared_ptr<deep_link::DesktopTools> make_subprocess_tools();

}  // namespace orm::features
