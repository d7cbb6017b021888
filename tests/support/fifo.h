#pragma once

#include <QFile>
#include <QString>

#include <chrono>
#include <future>

// Runs read() on another thread. A read that still waits for a writer on the FIFO at fifoPath
// after ten seconds is freed by a writer that closes at once, and the result is false, so that a
// test fails instead of hanging.
template <typename Read>
bool finishesWithoutAWriter(const QString& fifoPath, Read read)
{
    std::future<void> done = std::async(std::launch::async, std::move(read));
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
        return true;
    QFile writer(fifoPath);
    if (writer.open(QIODevice::WriteOnly))
        writer.close();
    done.wait();
    return false;
}
