#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <vector>

class QWidget;

// What the window asked the user, or showed, through a modal dialog or the desktop handler.
struct DialogRequest
{
    enum Kind
    {
        OpenFiles,      // multi-selection file chooser
        OpenFile,       // single file chooser
        SaveFile,       // save-as chooser
        Directory,      // directory chooser
        Warning,        // warning message box
        Information,    // information message box
        Question,       // yes/no question box
        OpenUrl         // local folder or web address handed to the desktop
    };
    Kind kind = Information;
    QString title;     // window title of the dialog or box
    QString text;      // message text, or the start folder/file of a chooser, or the URL
    QString filter;    // file-name filter of a chooser
};

// The one seam through which the window shows modal dialogs and message boxes and opens
// folders or web pages. Without a handler the real Qt dialogs and QDesktopServices are used;
// with one (tests), the handler answers instead: for choosers it returns the chosen paths
// (empty = cancelled), for a question any non-empty answer means yes, for boxes and URLs its
// answer is ignored, except that the answer "unhandled" to a URL means the desktop could not open it.
class Dialogs
{
public:
    using Handler = std::function<QStringList(const DialogRequest&)>;

    static void setHandler(Handler handler);

    static QStringList openFileNames(QWidget* parent, const QString& title, const QString& startDir,
                                     const QString& filter);
    static QString openFileName(QWidget* parent, const QString& title, const QString& startDir,
                                const QString& filter);
    // With *selectedFilter, the filter entry the user chose (a handler answers it second, or the first
    // entry of the filter is taken).
    static QString saveFileName(QWidget* parent, const QString& title, const QString& startPath,
                                const QString& filter, QString* selectedFilter = nullptr);
    static QString existingDirectory(QWidget* parent, const QString& title, const QString& startDir);
    static void warning(QWidget* parent, const QString& title, const QString& text);
    static void information(QWidget* parent, const QString& title, const QString& text);
    // A yes/no question whose default is no; true when the user answered yes.
    static bool question(QWidget* parent, const QString& title, const QString& text);
    // False when the desktop has no handler for the URL.
    static bool openUrl(const QUrl& url);
};
