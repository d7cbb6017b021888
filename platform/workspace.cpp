/*
 * Builds the default workspace path, chosen at compile time; creates no folder itself.
 */
#include "platform/workspace.h"

#include <QDir>

namespace Platform
{

QString defaultWorkspaceDir()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:/Quor_MD_Project");
#else
    return QDir::homePath() + QStringLiteral("/Quor_MD_Project");
#endif
}

} // namespace Platform
