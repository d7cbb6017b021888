#pragma once

#include "app/dialogs.h"

#include <QStringList>

#include <deque>
#include <vector>

// Answers the window's dialogs in tests: records every request and hands out queued answers
// to the choosers and questions (an empty list = the user cancelled or answered no).
class DialogRecorder
{
public:
    DialogRecorder()
    {
        Dialogs::setHandler([this](const DialogRequest& request) {
            requests.push_back(request);
            if (answers.empty())
                return QStringList();
            QStringList answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    ~DialogRecorder() { Dialogs::setHandler(nullptr); }
    DialogRecorder(const DialogRecorder&) = delete;
    DialogRecorder& operator=(const DialogRecorder&) = delete;

    void answerNext(const QStringList& answer) { answers.push_back(answer); }

    std::vector<DialogRequest> requests;

private:
    std::deque<QStringList> answers;
};
