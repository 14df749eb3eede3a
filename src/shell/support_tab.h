// A centred card with the software version and the maker's contact rows.
#pragma once
#include <QList>
#include <QString>
#include <QWidget>
#include <utility>

class QLabel;

namespace qwt {

class SupportTab : public QWidget {
    Q_OBJECT
public:
    explicit SupportTab(QWidget* parent = nullptr);

    QList<std::pair<QString, QString>> _lines;
    QList<QLabel*> _key_labels;
    QList<QLabel*> _value_labels;

    void retranslate();

private:
    void _build_ui();
    static QString _key_text(const QString& label);
    static QString _link_html(const QString& url);
};

}  // namespace qwt
