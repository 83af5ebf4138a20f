// Quillbell's entry: the arguments go unchanged to the application main.
#include <memory>

#include "QuillbellAppDelegate.h"
#include "appkit/application_main.h"

int main(int argc, char* argv[]) {
  NSApplicationRegisterDelegateClass([] { return std::make_shared<QuillbellAppDelegate>(); });
  return NSApplicationMain(argc, argv);
}
