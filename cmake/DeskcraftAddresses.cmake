# SPDX-License-Identifier: GPL-3.0-or-later
# The project's public addresses, all in one place: its home page, where the screenshots of the
# AppStream metainfo are published, the maintainers' mail address (the Debian package and its
# changelog), the address that Lethewin's feedback goes to and the account that Quillbell's
# Donate button pays. Until the project has addresses of its own they are placeholders on
# reserved ".example" domains, which nothing answers: set each one before a release
# (cmake -D NAME=VALUE, see docs/packaging.md).
set(DESKCRAFT_HOMEPAGE "https://deskcraft.example/" CACHE STRING
  "The project's home page, named in the AppStream metainfo and the Debian package")
set(DESKCRAFT_SCREENSHOTS_URL "https://deskcraft.example/screenshots" CACHE STRING
  "Where the AppStream metainfo's screenshots are published (docs/*.png)")
set(DESKCRAFT_MAINTAINER "The Deskcraft developers <maintainers@deskcraft.example>" CACHE STRING
  "Who maintains the Debian package, as name and mail address")
set(LETHEWIN_SUPPORT_ADDRESS "support@lethewin.example" CACHE STRING
  "The address that Lethewin's feedback goes to")
set(QUILLBELL_DONATION_RECIPIENT "donations@quillbell.example" CACHE STRING
  "The PayPal account that Quillbell's Donate button pays")
