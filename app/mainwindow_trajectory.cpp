// Trajectory viewing: the four trajectory views, playback, the latest structure and the VMD export.
#include "app/mainwindow.h"

void MainWindow::connectTrajectorySignals()
{
}
