// Resource ids shared by the resource script and the program.
#pragma once

// The application icon group: Explorer shows it, and the program's windows take it.
#define ULVEK_APPLICATION_ICON 101
