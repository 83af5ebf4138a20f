// SPDX-License-Identifier: GPL-3.0-or-later
// The generic icons of an application, a document and a folder, drawn in code, so that they exist
// without an icon theme or image files and scale to any size.
#pragma once

#include <QIcon>

namespace drawn_icons {

enum class Kind { application, file, folder };

QIcon icon(Kind kind);

}  // namespace drawn_icons
