#pragma once

#include <QString>

namespace Platform
{

// The folder in which isolated project and run folders are created when the user has chosen
// none: "C:/Quor_MD_Project" on Windows, ~/Quor_MD_Project elsewhere.
QString defaultWorkspaceDir();

} // namespace Platform
