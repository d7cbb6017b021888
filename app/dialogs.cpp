/*
 * Sends every chooser, message box and URL either to one installed handler or to Qt. Each public
 * function tests for a handler first; if there is one, ask() packs the arguments into a
 * DialogRequest and the function converts the returned string list to its own result type. The
 * handler is shared by the whole process and has no lock, so a change affects every later call.
 */
#include "app/dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

namespace
{

// A function-local static is built on first use, so a handler can be set even while other globals
// are still being initialised.
Dialogs::Handler& installedHandler()
{
    static Dialogs::Handler handler;
    return handler;
}

// An empty answer becomes a null string, which is also what Qt's choosers return on cancel.
QString firstOrEmpty(const QStringList& answers)
{
    return answers.isEmpty() ? QString() : answers.first();
}

// Calling an empty std::function throws std::bad_function_call, so callers must test
// installedHandler() before coming here.
QStringList ask(DialogRequest::Kind kind, const QString& title, const QString& text,
                const QString& filter = QString())
{
    return installedHandler()(DialogRequest{kind, title, text, filter});
}

} // namespace

// Passing an empty Handler brings the real Qt dialogs back.
void Dialogs::setHandler(Handler handler)
{
    installedHandler() = std::move(handler);
}

QStringList Dialogs::openFileNames(QWidget* parent, const QString& title, const QString& startDir,
                                   const QString& filter)
{
    if (installedHandler())
        return ask(DialogRequest::OpenFiles, title, startDir, filter);
    return QFileDialog::getOpenFileNames(parent, title, startDir, filter);
}

QString Dialogs::openFileName(QWidget* parent, const QString& title, const QString& startDir,
                              const QString& filter)
{
    if (installedHandler())
        return firstOrEmpty(ask(DialogRequest::OpenFile, title, startDir, filter));
    return QFileDialog::getOpenFileName(parent, title, startDir, filter);
}

QString Dialogs::saveFileName(QWidget* parent, const QString& title, const QString& startPath,
                              const QString& filter, QString* selectedFilter)
{
    if (installedHandler())
    {
        const QStringList answer = ask(DialogRequest::SaveFile, title, startPath, filter);
        // The filter is written even when the answer is empty. With "PNG (*.png);;SVG (*.svg)" and
        // a one-entry answer, section() yields "PNG (*.png)".
        if (selectedFilter)
            *selectedFilter = answer.size() > 1 ? answer[1] : filter.section(";;", 0, 0);
        return firstOrEmpty(answer);
    }
    return QFileDialog::getSaveFileName(parent, title, startPath, filter, selectedFilter);
}

QString Dialogs::existingDirectory(QWidget* parent, const QString& title, const QString& startDir)
{
    if (installedHandler())
        return firstOrEmpty(ask(DialogRequest::Directory, title, startDir));
    return QFileDialog::getExistingDirectory(parent, title, startDir);
}

void Dialogs::warning(QWidget* parent, const QString& title, const QString& text)
{
    if (installedHandler())
    {
        ask(DialogRequest::Warning, title, text);
        return;
    }
    QMessageBox::warning(parent, title, text);
}

void Dialogs::information(QWidget* parent, const QString& title, const QString& text)
{
    if (installedHandler())
    {
        ask(DialogRequest::Information, title, text);
        return;
    }
    QMessageBox::information(parent, title, text);
}

bool Dialogs::question(QWidget* parent, const QString& title, const QString& text)
{
    if (installedHandler())
        return !ask(DialogRequest::Question, title, text).isEmpty();
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

bool Dialogs::openUrl(const QUrl& url)
{
    // value(0) gives an empty string for an empty list, so a handler that answers nothing counts
    // as having opened the URL.
    if (installedHandler())
        return ask(DialogRequest::OpenUrl, QString(), url.toString()).value(0) != "unhandled";
    return QDesktopServices::openUrl(url);
}
