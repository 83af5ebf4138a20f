// Quillbell's entry: the arguments go unchanged to the application main, which makes the
// delegate from the main interface file.
#include "appkit/application_main.h"

int main(int argc, char* argv[]) { return NSApplicationMain(argc, argv); }
