// SPDX-License-Identifier: GPL-3.0-or-later
// Images of the workspace (icons): a value of the value model around a QIcon.
#pragma once

#include <QIcon>
#include <memory>
#include <string>

#include "foundation/cftypes.h"

class NSImage final : public CFType {
 public:
  // name: the image file's name, or the name of the generic image it stands for.
  NSImage(QIcon icon, std::u16string name) : icon_(std::move(icon)), name_(std::move(name)) {}
  CFTypeID typeID() const noexcept override;
  // "<NSImage 0x…: Name=…>", the address telling two images of the same name apart.
  std::u16string description() const override;
  const QIcon& icon() const noexcept { return icon_; }
  const std::u16string& name() const noexcept { return name_; }

 private:
  QIcon icon_;
  std::u16string name_;
};

using ImageRef = std::shared_ptr<const NSImage>;

CFTypeID imageTypeID() noexcept;
