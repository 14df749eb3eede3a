/*
 * Shows a centred white card whose rows pair a translated label with a value, and can redo its
 * texts when the language changes. The constructor fills `_lines`, then `_build_ui` makes one key
 * label and one value label per entry. Both labels are appended in `_lines` order, so index i in
 * all three lists is the same row, and `retranslate` relies on that. A value containing "http"
 * becomes a clickable rich-text link; any other value goes through `qwt::tr`.
 */
#include "shell/support_tab.h"

#include "core/lang.h"
#include "core/maker_info.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace qwt {

SupportTab::SupportTab(QWidget* parent) : QWidget(parent) {
    // This order is the display order. `retranslate` indexes the label lists by position in
    // `_lines`, so entries must not change after `_build_ui` runs.
    _lines = {
        {QStringLiteral("软件版本"), QStringLiteral("V1.5")},
        {QStringLiteral("版权所有"), QString::fromUtf8(MAKER_NAME_ZH)},
        {QStringLiteral("技术支持"), QString::fromUtf8(MAKER_SUPPORT_PHONE)},
        {QStringLiteral("公司网址"), QString::fromUtf8(MAKER_WEBSITE)},
    };
    _build_ui();
}

QString SupportTab::_key_text(const QString& label) {
    // The separator also goes through `qwt::tr`, so each language can supply its own.
    return qwt::tr(label) + qwt::tr(QStringLiteral("："));
}

QString SupportTab::_link_html(const QString& url) {
    // `%1` appears twice, so `arg` fills both the `href` and the visible text with the escaped
    // URL.
    return QStringLiteral("<a href=\"%1\" style=\"color:#2d8cf0;text-decoration:none;\">%1</a>")
        .arg(url.toHtmlEscaped());
}

void SupportTab::_build_ui() {
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->addStretch(1);

    auto* card = new QFrame(this);
    card->setFixedWidth(420);
    card->setStyleSheet(
        QStringLiteral("QFrame{background:white;border:1px solid #dcdfe6;border-radius:10px;}"));
    auto* vl = new QVBoxLayout(card);
    vl->setContentsMargins(30, 30, 30, 30);
    vl->setSpacing(16);

    for (const auto& [label, value] : _lines) {
        auto* row = new QHBoxLayout();
        auto* k = new QLabel(_key_text(label), card);
        k->setStyleSheet(QStringLiteral("font-size:16px;color:#888;"));
        auto* v = new QLabel(card);
        v->setStyleSheet(QStringLiteral("font-size:16px;font-weight:bold;color:#333;"));
        // A value counts as a link if it contains "http" anywhere. It is then shown in link
        // colour, opens externally and is never translated.
        if (value.contains(QStringLiteral("http"))) {
            v->setStyleSheet(QStringLiteral("font-size:16px;font-weight:bold;color:#2d8cf0;"));
            v->setOpenExternalLinks(true);
            v->setTextFormat(Qt::RichText);
            v->setText(_link_html(value));
        } else {
            v->setText(qwt::tr(value));
        }
        row->addWidget(k);
        row->addWidget(v);
        row->addStretch();
        vl->addLayout(row);
        _key_labels.append(k);
        _value_labels.append(v);
    }

    root->addWidget(card, 0, Qt::AlignCenter);
    root->addStretch(1);
}

void SupportTab::retranslate() {
    for (int i = 0; i < _lines.size(); ++i) {
        const auto& [label, value] = _lines.at(i);
        _key_labels.at(i)->setText(_key_text(label));
        // This uses the same link test as `_build_ui`, so each row keeps the text format it was
        // built with.
        _value_labels.at(i)->setText(value.contains(QStringLiteral("http")) ? _link_html(value)
                                                                           : qwt::tr(value));
    }
}

}  // namespace qwt
