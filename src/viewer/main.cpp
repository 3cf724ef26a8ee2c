// Entry point of the viewer.
#include "viewer.h"

int main(int argc, char** argv) { return RunQuillon(argc, argv); }
