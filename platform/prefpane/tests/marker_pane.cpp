// SPDX-License-Identifier: GPL-3.0-or-later
// A pane library that leaves a mark the moment it is loaded (a fixture of the host's tests): its
// constructor appends its own path to the file that DESKCRAFT_TEST_PANE_MARKER names, before the
// host could check anything, as a downloaded pane's constructor would act.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "prefpane/preference_pane.h"

namespace {

class MarkerPane : public NSPreferencePane {};

__attribute__((constructor)) void leaveMark() {
  const char* file = std::getenv("DESKCRAFT_TEST_PANE_MARKER");
  if (!file || !*file) return;
  Dl_info info{};
  std::string line = ::dladdr(reinterpret_cast<void*>(&leaveMark), &info) && info.dli_fname
                         ? std::string(info.dli_fname)
                         : std::string("(unknown library)");
  line += "\n";
  int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ssize_t written = ::write(fd, line.data(), line.size());
  (void)written;
  ::close(fd);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void NSPreferencePaneRegisterClasses(
    ClassRegistry& registry) {
  registerPlatformPaneClasses(registry);
  registry.registerClass(preferencePaneClass<MarkerPane>("MarkerPane"));
}
