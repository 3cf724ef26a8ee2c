// Stand-ins for the text picking, the menus and the dialogs until their own files exist: the frame
// loop and the gestures call these names.
#include "viewer.h"

bool g_showAboutDialog = false;
bool g_showGoToPageDialog = false;
bool g_showSearchDialog = false;
int g_goToPageTarget = 1;
std::mutex g_fileLoadMutex;
std::string g_pendingPdfLoad;

std::string GetWordAtMouse(float, float) { return std::string(); }
void ExecuteAreaSelection(ImVec2, ImVec2) {}
void HandleFileOpen() {}
void DrawContextMenu() {}
void DrawMainMenuBar() {}
void DrawWindows() {}
