// Stand-in for the compound search until its own file exists (the build leaves this file out then).
#include "viewer.h"

void SearchCompound(std::string, std::string, std::string, float) {}
