// The desktop program with the settings a test gives it: smoke_program SERVER_HOST DATA_BASE.
// Everything else is the program as shipped.
#include <cstdio>

#include "app/desktop_main.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "uso: %s SERVIDOR PASTA\n", argv[0]);
        return 2;
    }
    quillmora::Settings settings{argv[1], "127.0.0.1:3478", ""};
    quillmora::runDesktopMain(settings, quillmora::DataFolder::at(argv[2]));
}
