/*
 * Builds the first-run instrument picker: a logo, two headings and a row of three fixed-size
 * buttons, each bound to one profile key. Clicking a button stores that key in _key and accepts.
 * Closing the dialog any other way leaves _key empty.
 */
#include "app/select_instrument_dialog.h"

#include "core/install_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace qwt {

SelectInstrumentDialog::SelectInstrumentDialog(QWidget* parent) : QDialog(parent) {
    // Shown before the language is applied: these texts stay Chinese.
    setWindowTitle(QStringLiteral("设备类型"));
    auto* vl = new QVBoxLayout(this);
    vl->setSpacing(0);
    vl->setContentsMargins(48, 30, 48, 30);

    auto* logo = new QLabel(this);
    logo->setAlignment(Qt::AlignCenter);
    const QPixmap pm(QDir(resource_dir())
                         .filePath(QStringLiteral("logo/LOGO白底.png")));
    // A missing or unreadable logo file leaves the label empty but keeps its spacing.
    if (!pm.isNull()) logo->setPixmap(pm.scaledToHeight(80, Qt::SmoothTransformation));
    vl->addWidget(logo);
    vl->addSpacing(38);

    auto* welcome = new QLabel(QStringLiteral("欢迎使用青维泰科技产品"), this);
    welcome->setAlignment(Qt::AlignCenter);
    welcome->setStyleSheet(QStringLiteral("font-size:17pt;font-weight:bold;color:#222;"));
    vl->addWidget(welcome);
    vl->addSpacing(22);

    auto* prompt = new QLabel(QStringLiteral("请选择设备类型"), this);
    prompt->setAlignment(Qt::AlignCenter);
    prompt->setStyleSheet(QStringLiteral("font-size:12pt;color:#666;"));
    vl->addWidget(prompt);
    vl->addSpacing(22);

    vl->addStretch(1);
    auto* row = new QHBoxLayout();
    row->setSpacing(18);
    row->setAlignment(Qt::AlignCenter);
    // The first string is the button caption, the second the profile key handed to _choose.
    const std::pair<const char*, const char*> buttons[] = {
        {"辐照计", "irradiance"}, {"亮度计", "luminance"}, {"透光率计", "transmittance"}};
    for (const auto& [text, key] : buttons) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setFixedSize(130, 48);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral(
            "QPushButton{font-size:13pt;border:1px solid #c8c8c8;border-radius:4px;"
            "background:#f7f7f7;}"
            "QPushButton:hover{background:#2d8cf0;color:white;border-color:#2d8cf0;}"));
        const QString k = QString::fromLatin1(key);
        // Capturing the key by value gives each button's slot its own copy after the loop variable
        // is gone.
        connect(b, &QPushButton::clicked, this, [this, k] { _choose(k); });
        row->addWidget(b);
    }
    vl->addLayout(row);
    vl->addStretch(1);

    const QSize pref = sizeHint();
    // The height is the dialog's preferred height scaled by 4/3 less 50 pixels, multiplied before
    // dividing: a 300-pixel hint gives 400 - 50 = 350.
    setFixedSize(pref.width(), pref.height() * 4 / 3 - 50);
}

void SelectInstrumentDialog::_choose(const QString& key) {
    _key = key;
    accept();
}

}  // namespace qwt
