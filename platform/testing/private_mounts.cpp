// SPDX-License-Identifier: GPL-3.0-or-later
// Private mount namespaces through util-linux's unshare.
#include "testing/private_mounts.h"

#include <unistd.h>

#include "testing/process.h"

namespace testing_support {

std::vector<std::string> inPrivateMounts(const std::vector<std::string>& argv) {
  std::vector<std::string> command{"unshare", "-m", "--propagation", "private"};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

const std::string& privateMountsUnavailable() {
  static const std::string reason = [] {
    const std::string need =
        "needs a private mount namespace (unshare -m --propagation private, as root)";
    if (::geteuid() != 0) return need + "; not running as root";
    std::string said;
    // unshare's own message goes to its standard error: bring it to the output read here.
    int status = run({"sh", "-c", "exec 2>&1; exec \"$@\"", "sh", "unshare", "-m", "--propagation",
                      "private", "true"},
                     environmentWith({}), &said);
    if (status == 0) return std::string();
    while (!said.empty() && said.back() == '\n') said.pop_back();
    std::string refused = need + ", which this machine refuses (" +
                          (said.empty() ? "exit status " + std::to_string(status) : said) + ")";
    // Making "/" private fails with EINVAL where it is no mount point, as in a plain chroot; a
    // container without the privilege says EPERM instead, and needs it granted.
    if (said.find("propagation") != std::string::npos) {
      refused +=
          "; in a chroot, its root must be a mount point (bind-mount the root folder onto "
          "itself before entering it)";
    } else if (said.find("not permitted") != std::string::npos) {
      refused += "; in a container, it needs CAP_SYS_ADMIN (a privileged container)";
    }
    return refused;
  }();
  return reason;
}

}  // namespace testing_support
