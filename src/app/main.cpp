// Vivadezi: a reader for mailing-list digests and saved mail.

#include "app/program.h"

int main(int argc, char* argv[]) {
    return RunVivadezi(argc, argv);
}
