#pragma once

#include <QtGlobal>

class QWidget;

#if defined(ULVEK_APP_LIBRARY)
#define ULVEK_APP_EXPORT Q_DECL_EXPORT
#else
#define ULVEK_APP_EXPORT Q_DECL_IMPORT
#endif

// The library's entry point, called by the program once its QApplication and the (still hidden) main
// window exist. It loads the theme choice and the start-screen preferences, puts the application frame
// into the window, shows it, and starts the background work. It returns at once; the program then runs
// the event loop. The program's command-line arguments are passed on and not read.
extern "C" ULVEK_APP_EXPORT void ulvek_app_main(QWidget* window, int argc, const char* const* argv);
