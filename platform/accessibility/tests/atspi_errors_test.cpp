// SPDX-License-Identifier: GPL-3.0-or-later
// How a failed AT-SPI2 request is classified: by its error's domain and code, and by the words of
// an application's D-Bus error only where libatspi passes nothing else on.
#include <gtest/gtest.h>

#include "desktop/linux/atspi/applications.h"
#include "foundation/glib_owners.h"

namespace {

GQuark libatspi() { return g_quark_from_static_string("atspi_error"); }

TEST(AtspiErrors, AreToldByDomainAndCodeBeforeWords) {
  struct Case {
    GQuark domain;
    gint code;
    const char* message;
    AXError expected;
  };
  const Case cases[] = {
      // Our own: a state read that found the element defunct, and interfaces not read.
      {atspi_backend::errorDomain(), atspi_backend::kErrorDefunct, "", kAXErrorInvalidUIElement},
      {atspi_backend::errorDomain(), atspi_backend::kErrorInterfacesUnread, "defunct",
       kAXErrorFailure},
      // libatspi's "application gone", whatever language its message is in.
      {libatspi(), 0, "Die Anwendung existiert nicht mehr", kAXErrorInvalidUIElement},
      // An application's own D-Bus error, passed on as its message only.
      {libatspi(), 1, "Unknown object '/org/a11y/atspi/accessible/12'", kAXErrorInvalidUIElement},
      {libatspi(), 1, "org.freedesktop.DBus.Error.UnknownObject", kAXErrorInvalidUIElement},
      {libatspi(), 1, "Did not receive a reply", kAXErrorFailure},
      // A synchronous call where libatspi forbids one says nothing of the element.
      {libatspi(), 2, "no longer exists", kAXErrorFailure},
      {g_quark_from_static_string("some-other-domain"), 3, "the object is defunct",
       kAXErrorInvalidUIElement},
      {g_quark_from_static_string("some-other-domain"), 3, "permission denied", kAXErrorFailure},
  };
  for (const Case& c : cases) {
    glib::GErrorPtr error(g_error_new_literal(c.domain, c.code, c.message));
    EXPECT_EQ(atspi_backend::errorResult(error.get()), c.expected)
        << g_quark_to_string(c.domain) << " " << c.code << " " << c.message;
  }
  EXPECT_EQ(atspi_backend::errorResult(nullptr), kAXErrorFailure);
}

}  // namespace
