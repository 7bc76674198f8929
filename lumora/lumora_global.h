#pragma once

#include <QtCore/qglobal.h>

// Marks what the shared library exports; everything else in it stays hidden.
#if defined(LUMORA_BUILD)
#define LUMORA_EXPORT Q_DECL_EXPORT
#else
#define LUMORA_EXPORT Q_DECL_IMPORT
#endif
