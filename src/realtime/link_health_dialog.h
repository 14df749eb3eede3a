// The "Link health" table: one row per configured probe, worst first, with
// the measured cycle time beside the interval; refreshed once a second.
#pragma once
#include <QDialog>
#include <QVector>
#include <functional>
#include <memory>

class QLabel;
class QTableWidget;

namespace qwt {

class LinkHealth;

class LinkHealthDialog : public QDialog {
    Q_OBJECT
public:
    LinkHealthDialog(std::shared_ptr<LinkHealth> health, std::function<QVector<int>()> addrs,
                     std::function<int()> interval_ms, QWidget* parent = nullptr);

    void refresh();
    QTableWidget* table = nullptr;
    QLabel* lbl_cycle = nullptr;

private:
    std::shared_ptr<LinkHealth> health_;
    std::function<QVector<int>()> addrs_;
    std::function<int()> interval_ms_;
};

}  // namespace qwt
