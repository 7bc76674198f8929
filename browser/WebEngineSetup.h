#pragma once

#include <QString>

namespace ostrela {

// What the web engine needs before the application object exists: OpenGL contexts shared between
// windows, and, in a process running as root, Chromium's sandbox switched off (the engine refuses to
// start as root with it). Call it before QApplication is made.
void prepareWebEngine();

// Why the web engine cannot start on this computer, or "" when it can: its helper process or its
// resources are missing. The engine ends the whole process when it finds them missing, so this is
// asked before the first page is made.
QString webEngineMissing();

} // namespace ostrela
