#pragma once

#include "platform/notifications.h"

#include <QPromise>
#include <QString>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ulvek::test {

// A notification backend that keeps what it is asked in memory, the way the desktop would, and answers
// as it is told: ready or not, late, never, or with a failure at a chosen call.
class RecordingNotifications : public NotificationBackend {
public:
    enum class Answer {
        ready,    // true
        notReady, // false
        noResult, // ends without a result
        fails,    // ends with a failure
        held,     // answers when answerHeld() is called
        never,    // never answers
    };
    struct Scheduled {
        int id = 0;
        QString title;
        QString body;
        DateTime at;
        bool operator==(const Scheduled&) const = default;
    };

    // The answers to the coming initialisations, in order; once used up, every answer is `ready`.
    std::vector<Answer> answers;
    // When set, a moment at or before this clock's time is refused, as the real backends do.
    std::function<DateTime()> clock;
    // The schedule call (counted from 1 over the backend's life) that fails, if any.
    std::optional<int> failSchedule;
    bool failCancel = false;

    // Every call in order: "initialise", "cancelAll", "schedule 3", ...
    std::vector<QString> calls;
    std::vector<NotificationIdentity> identities;
    // What is booked now, by id.
    std::map<int, Scheduled> booked;
    int scheduleCalls = 0;

    QFuture<bool> initialise(const NotificationIdentity& identity) override
    {
        calls.push_back(QStringLiteral("initialise"));
        identities.push_back(identity);
        const Answer answer = answers.empty() ? Answer::ready : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        auto promise = std::make_shared<QPromise<bool>>();
        promise->start();
        switch (answer) {
        case Answer::ready:
        case Answer::notReady:
            promise->addResult(answer == Answer::ready);
            promise->finish();
            break;
        case Answer::noResult:
            promise->finish();
            break;
        case Answer::fails:
            promise->setException(std::make_exception_ptr(NotificationError("the plug-in is broken")));
            promise->finish();
            break;
        case Answer::held:
            held_ = promise;
            break;
        case Answer::never:
            unanswered_.push_back(promise);
            break;
        }
        return promise->future();
    }

    // Answers the held initialisation.
    void answerHeld(bool ready)
    {
        if (!held_)
            return;
        held_->addResult(ready);
        held_->finish();
        held_.reset();
    }
    bool holding() const { return bool(held_); }

    QFuture<void> cancelAll() override
    {
        calls.push_back(QStringLiteral("cancelAll"));
        if (failCancel)
            return failed("cannot cancel");
        booked.clear();
        return QtFuture::makeReadyFuture();
    }

    QFuture<void> schedule(int id, const QString& title, const QString& body, DateTime atUtc) override
    {
        calls.push_back(QStringLiteral("schedule %1").arg(id));
        ++scheduleCalls;
        if (failSchedule && scheduleCalls == *failSchedule)
            return failed("cannot schedule");
        if (!atUtc.isUtc || (clock && atUtc.msSinceEpoch <= clock().msSinceEpoch))
            return failed("refused a moment that is not in the future, in UTC");
        booked[id] = {id, title, body, atUtc};
        return QtFuture::makeReadyFuture();
    }

    int count(const QString& call) const { return int(std::count(calls.begin(), calls.end(), call)); }

private:
    static QFuture<void> failed(const char* message)
    {
        QPromise<void> promise;
        promise.start();
        promise.setException(std::make_exception_ptr(NotificationError(message)));
        promise.finish();
        return promise.future();
    }

    std::shared_ptr<QPromise<bool>> held_;
    std::vector<std::shared_ptr<QPromise<bool>>> unanswered_;
};

} // namespace ulvek::test
