// One console operation on a thread of its own. The window thread creates
// it, starts it and receives `ok` or `err` through queued connections; the
// work itself may block on the serial line.
#pragma once
#include <QString>
#include <QThread>

#include <any>
#include <atomic>
#include <functional>
#include <memory>

Q_DECLARE_METATYPE(std::any)

namespace qwt {

class Runner : public QThread {
    Q_OBJECT
public:
    using Func = std::function<std::any()>;

    explicit Runner(Func func, QObject* parent = nullptr);
    ~Runner() override;

    // Asks the work to end early: pauses return at once. The transaction in
    // progress still completes (the client cannot be interrupted).
    void cancel();
    bool cancelled() const;

    // For work functions: sleeps `ms` in the calling runner thread; false
    // when the runner was cancelled before or during the pause (then the
    // work should end). Outside a runner thread it simply sleeps.
    static bool pause(int ms);
    // Cancellation of the runner whose thread calls this (false elsewhere).
    static bool current_cancelled();

    // Runner threads of the whole program that have not finished yet.
    static int live();
    // Waits until every runner thread has finished, at most `ms`; true when
    // none is left. The owner of the client calls it before the client goes.
    static bool wait_all(int ms);

Q_SIGNALS:
    void ok(const std::any& result);
    void err(const QString& text);

protected:
    void run() override;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    Func func_;
};

}  // namespace qwt
