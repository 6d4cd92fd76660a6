// The program entry: everything happens in quadrel_main.
#include "app/main_loop.h"

int main(int argc, char **argv) { return quadrel_main(argc, argv); }
