/*
 * Supplies the shared base of the console sections: a striped group box holding a grid whose row 0
 * is the header row, hex formatting, the label and button styles, and helpers that carry
 * runner-thread work back to the window log. Subclasses add their rows below the headers with
 * add_label, add_value_label and add_button, and call retranslate_headers from their own
 * retranslate. read_each and logger are made for use inside runner functions, while
 * failed_after_write builds the error handler passed to the tab's _run_async.
 */
#include "command/command_section.h"

#include "core/lang.h"
#include "core/window_services.h"
#include "widgets/striped_group_box.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace qwt {

const char* const CommandSection::NORMAL_STYLE =
    "color:#19be6b;font-weight:bold;font-family:Consolas;font-size:18px;";
const char* const CommandSection::FAILURE_STYLE = "color:#ed4014;font-weight:bold;";

CommandSection::CommandSection(CommandTab* tab_, const QStringList& headers)
    : QObject(tab_), tab(tab_), header_texts_(headers) {
    box = new StripedGroupBox();
    grid = new QGridLayout(box);
    grid->setContentsMargins(16, 24, 10, 10);
    grid->setHorizontalSpacing(48);
    grid->setVerticalSpacing(12);
    for (int c = 0; c < headers.size(); ++c) {
        auto* lbl = new QLabel(qwt::tr(headers[c]), box);
        lbl->setStyleSheet(QStringLiteral("font-weight:bold;color:#555;"));
        lbl->setMinimumHeight(28);
        lbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(lbl, 0, c);
        header_labels.append(lbl);
    }
    // Only the last column stretches, so with five headers column 4 takes the spare width.
    grid->setColumnStretch(headers.size() - 1, 1);
}

QString CommandSection::hex4(long long v) {
    // Masks to the low 16 bits, then pads to four upper-case digits: 14 → "000E", 0x12345 →
    // "2345", -1 → "FFFF".
    return QStringLiteral("%1").arg(static_cast<qulonglong>(v) & 0xFFFFu, 4, 16, QLatin1Char('0')).toUpper();
}

QString CommandSection::addr_text(int addr) {
    const QString h = hex4(addr);
    // "000E" becomes "00 0E".
    return h.left(2) + QLatin1Char(' ') + h.mid(2);
}

void CommandSection::set_normal_style(QLabel* lbl) {
    lbl->setStyleSheet(QString::fromLatin1(NORMAL_STYLE));
}

void CommandSection::set_failure_style(QLabel* lbl) {
    lbl->setStyleSheet(QString::fromLatin1(FAILURE_STYLE));
}

QString CommandSection::button_css(ButtonKind kind) {
    // Transparent colours keep the button's size and click area while it shows nothing.
    if (kind == ButtonKind::Hidden)
        return QStringLiteral(
            "QPushButton{background:transparent;color:transparent;border:none;}"
            "QPushButton:hover{background:transparent;color:transparent;border:none;}");
    QString bg, hover;
    switch (kind) {
    case ButtonKind::Read: bg = QStringLiteral("#2d8cf0"); hover = QStringLiteral("#3a9bff"); break;
    case ButtonKind::Write: bg = QStringLiteral("#ff9900"); hover = QStringLiteral("#ffaa33"); break;
    // The default case covers ButtonKind::On.
    default: bg = QStringLiteral("#19be6b"); hover = QStringLiteral("#2bd47d"); break;
    }
    return QStringLiteral(
               "QPushButton{background:%1;color:white;border:none;border-radius:3px;"
               "padding-top:4px;padding-bottom:4px;}"
               "QPushButton:hover{background:%2;}")
        .arg(bg, hover);
}

ModbusClient* CommandSection::client() const { return &mw()->client(); }

CommandSection::Reads CommandSection::read_each(const QVector<int>& addrs,
                                                const std::function<std::optional<int>(int)>& read) {
    Reads out;
    for (int a : addrs) {
        if (Runner::current_cancelled()) break;
        std::optional<int> v;
        // A std::exception becomes an absent value with no log line; other exception types are not
        // caught here.
        try {
            v = read(a);
        } catch (const std::exception&) {
        }
        out.emplace_back(a, v);
    }
    return out;
}

CommandSection::Logger CommandSection::logger() const {
    WindowServices* w = mw();
    // Captures the services pointer rather than the section.
    return [w](const QString& s) { w->log(s); };
}

std::function<void(const QString&)> CommandSection::failed_after_write(QLabel* lbl,
                                                                       const QString& name,
                                                                       const QString& what) const {
    WindowServices* w = mw();
    // A null label means the row has no value cell; only the log line is written.
    return [w, lbl, name, what](const QString& err) {
        if (lbl) {
            lbl->setText(qwt::tr(QStringLiteral("回读失败")));
            set_failure_style(lbl);
        }
        w->log(QStringLiteral("%1 %2：%3").arg(name, what, err));
    };
}

QLabel* CommandSection::add_label(int row, int col, const QString& text) {
    auto* lbl = new QLabel(text, box);
    grid->addWidget(lbl, row, col);
    return lbl;
}

QLabel* CommandSection::add_value_label(int row, int col) {
    // The dash stays until the first successful read replaces it.
    QLabel* lbl = add_label(row, col, QStringLiteral("—"));
    set_normal_style(lbl);
    return lbl;
}

QPushButton* CommandSection::add_button(int row, int col, const QString& text, ButtonKind kind,
                                        int width) {
    auto* b = new QPushButton(text, box);
    b->setFixedWidth(width);
    b->setStyleSheet(button_css(kind));
    grid->addWidget(b, row, col);
    return b;
}

void CommandSection::retranslate_headers() {
    // header_labels and header_texts_ are filled from the same list in the constructor, so their
    // indices match.
    for (int i = 0; i < header_labels.size(); ++i)
        header_labels[i]->setText(qwt::tr(header_texts_[i]));
}

}  // namespace qwt
