// quillbell-inspect: prints and sets attributes of other applications' interface elements.
#include <iostream>
#include <string>
#include <vector>

#include "desktop.h"
#include "inspector.h"

int main(int argc, char* argv[]) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return inspector::runCommandLine(args, connectToDesktop, std::cout, std::cerr);
}
