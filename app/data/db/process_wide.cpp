/*
 * Keeps the functions to run at the end in a child of the application object, so that Qt's
 * deletion of children is what runs them.
 */
#include "data/db/process_wide.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <vector>

namespace ulvek::detail {

namespace {

class EndOfApplication : public QObject {
public:
    explicit EndOfApplication(QObject* application) : QObject(application) { }
    ~EndOfApplication() override
    {
        while (!runs_.empty()) {
            const std::function<void()> run = std::move(runs_.back());
            runs_.pop_back();
            run();
        }
    }
    void add(std::function<void()> run) { runs_.push_back(std::move(run)); }

private:
    std::vector<std::function<void()>> runs_;
};

} // namespace

void atApplicationEnd(std::function<void()> run)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    // The QPointer turns null when the application deletes the holder, so a later application
    // object gets a new one.
    static QPointer<EndOfApplication> end;
    if (!end || end->parent() != application)
        end = new EndOfApplication(application);
    end->add(std::move(run));
}

} // namespace ulvek::detail
