// Preflight checking of the loaded units and the workflow choices.
#include "app/mainwindow.h"

// The checks arrive with the preflight issue (#4); the triggers are already wired.
void MainWindow::runPreflight()
{
}
