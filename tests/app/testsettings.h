#pragma once

#include <QSettings>
#include <QTemporaryDir>

// Points the per-user settings store at a private folder so tests never touch the user's own.
inline void isolateUserSettings(const QTemporaryDir& folder)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
}

inline void clearStoredSettings()
{
    QSettings("Tessaline", "Quor MD").clear();
}
