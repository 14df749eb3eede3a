// What the four console sections share: the striped grid with its header
// row, the label and button looks, and the way to the tab's services.
#pragma once
#include "command/command_tab.h"
#include "command/striped_group_box.h"

#include <QObject>
#include <QStringList>
#include <QVector>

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

protected:
    WindowServices* mw() const { return tab->mainwin; }
    ModbusClient* client() const;
    // Logging that runner threads may use; the services outlive every runner.
    std::function<void(const QString&)> logger() const;

    QLabel* add_label(int row, int col, const QString& text);
    QLabel* add_value_label(int row, int col);
    QPushButton* add_button(int row, int col, const QString& text, ButtonKind kind, int width = 100);
    void retranslate_headers();

    CommandTab* tab;
    QStringList header_texts_;
};

}  // namespace qwt
