// Finding and probing the GROMACS engine and the GPU decision.
#include "app/mainwindow.h"

// Detection and the GPU check arrive with the engine issue (#6); start-up and the language
// switch already call them.
void MainWindow::detectGmx()
{
}

void MainWindow::updateGmxGpuCompatibility()
{
}
