// What the four console sections share: the striped grid with its header
// row, the label and button looks, and the way to the tab's services.
#pragma once
#include "command/command_tab.h"
#include "widgets/striped_group_box.h"

#include <QObject>
#include <QStringList>
#include <QVector>

#include <exception>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;
class QSettings;

namespace qwt {

class ModbusClient;

class CommandSection : public QObject {
    Q_OBJECT
public:
    CommandSection(CommandTab* tab, const QStringList& headers);

    StripedGroupBox* box = nullptr;
    QGridLayout* grid = nullptr;
    QVector<QLabel*> header_labels;

    virtual void read_all() = 0;
    virtual void retranslate() = 0;

    // "00 0E": four upper-case hex digits split into pairs.
    static QString addr_text(int addr);
    // Four upper-case hex digits.
    static QString hex4(long long v);

    static void set_normal_style(QLabel* lbl);
    static void set_failure_style(QLabel* lbl);
    enum class ButtonKind { Read, Write, On, Hidden };
    static QString button_css(ButtonKind kind);

    static const char* const NORMAL_STYLE;
    static const char* const FAILURE_STYLE;

    using Logger = std::function<void(const QString&)>;

    // The write half of a row's result, filled on the runner thread.
    struct WriteOutcome {
        bool ok = true;  // the write went through
        QString error;   // why it did not
    };

    // One write with its read-back, as the sections run it on the runner
    // thread: the request line, the write (its failure kept in the outcome,
    // not raised, so that the read-back still follows), the settling pause,
    // the read-back line and the read.
    template <typename T>
    struct WriteReadBack {
        QString request;
        std::function<void()> write;
        bool read_back = true;
        // Rows without a read-back may still wait for the device to settle.
        bool settle_without_read_back = true;
        QString readback;
        std::function<T()> read;
        // Else a failed read is logged ("  回读失败：…") and the value absent.
        bool read_failure_raises = false;
    };
    // A read-all on the runner thread: each address in turn until the runner
    // is cancelled; a failed read gives an absent value, without a log line.
    using Reads = std::vector<std::pair<int, std::optional<int>>>;
    static Reads read_each(const QVector<int>& addrs, const std::function<std::optional<int>(int)>& read);

    // The device needs this long before a read shows what was written.
    static constexpr int SETTLE_MS = 350;
    // The read-back value; absent without a read-back, after a failed one, or
    // when the runner was cancelled during the pause.
    template <typename T>
    static std::optional<T> write_with_read_back(const WriteReadBack<T>& op, const Logger& log,
                                                 WriteOutcome& out);

protected:
    WindowServices* mw() const { return tab->mainwin; }
    ModbusClient* client() const;
    // Logging that runner threads may use; the services outlive every runner.
    Logger logger() const;
    // The error step of a write whose read-back raised: the row's label, when
    // it has one, turns red and the log names what failed ("写后回读失败").
    std::function<void(const QString&)> failed_after_write(QLabel* lbl, const QString& name,
                                                           const QString& what) const;

    QLabel* add_label(int row, int col, const QString& text);
    QLabel* add_value_label(int row, int col);
    QPushButton* add_button(int row, int col, const QString& text, ButtonKind kind, int width = 100);
    void retranslate_headers();

    CommandTab* tab;
    QStringList header_texts_;
};

template <typename T>
std::optional<T> CommandSection::write_with_read_back(const WriteReadBack<T>& op, const Logger& log,
                                                      WriteOutcome& out) {
    log(op.request);
    try {
        op.write();
    } catch (const std::exception& ex) {
        out.ok = false;
        out.error = QString::fromUtf8(ex.what());
    }
    if (!op.read_back && !op.settle_without_read_back) return std::nullopt;
    if (!Runner::pause(SETTLE_MS) || !op.read_back) return std::nullopt;
    log(op.readback);
    if (op.read_failure_raises) return op.read();
    try {
        return op.read();
    } catch (const std::exception& ex) {
        log(QStringLiteral("  回读失败：%1").arg(QString::fromUtf8(ex.what())));
        return std::nullopt;
    }
}

}  // namespace qwt
