// quillmora: the desktop program. It takes no arguments and reads no configuration;
// the server and its trust anchor are fixed when it is built.
#include "app/desktop_main.h"

int main() { quillmora::runDesktopMain(quillmora::builtInSettings(), quillmora::DataFolder::fromEnvironment()); }
