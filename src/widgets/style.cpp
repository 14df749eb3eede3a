/*
 * Holds the program's one style sheet and the calls that set up its look: font fallbacks, the
 * Fusion style, the sheet and the program font. apply_program_style installs the substitutions
 * before the style and sheet, and apply_program_look runs it before setting the font.
 */
#include "widgets/style.h"

#include <QApplication>
#include <QFont>
#include <QStringList>

namespace qwt {

// Every QMainWindow and QWidget gets the page background, and later rules override it per class.
// Labels are transparent so panels show through them. The #stripedGB rules pair with
// StripedGroupBox's own sheet so its stripes show under its labels, frames and buttons. Rules
// naming an object (mainTabs, menuBtn, titleBar, btnClose and the others) reach only widgets given
// that object name. QToolButton#menuBtn repeats the tab's padding, border and corners so that the
// menu button sits in the tab row like a tab, and its menu indicator image is removed.
const QString STYLE = QStringLiteral(
    "QMainWindow, QWidget { background:#f5f6fa; }\n"
    "QLabel { background:transparent; }\n"
    "#stripedGB, #stripedGB QLabel, #stripedGB QFrame, #stripedGB QPushButton { background:transparent; }\n"
    "QGroupBox { font-weight:bold; color:#333; border:1px solid #dcdfe6; border-radius:6px; margin-top:10px; padding:8px 6px 6px 6px; }\n"
    "QGroupBox::title { subcontrol-origin:margin; left:10px; padding:0 4px; }\n"
    "QScrollArea { border:none; background:#f5f6fa; }\n"
    "QScrollArea::viewport { border:none; background:#f5f6fa; }\n"
    "QTabWidget::pane { border:none; background:#f5f6fa; }\n"
    "QTabWidget#mainTabs::pane { border:1px solid #dcdfe6; border-radius:4px; top:-1px; background:#f5f6fa; }\n"
    "QTabBar::tab { background:#f0f4ff; color:#555; padding:8px 22px; border:1px solid #dcdfe6; border-bottom:none; border-top-left-radius:6px; border-top-right-radius:6px; margin-right:2px; }\n"
    "QTabBar::tab:selected { background:#2d8cf0; color:white; }\n"
    "QTabBar::tab:!selected:hover { background:#d3d8e0; }\n"
    "QPushButton { padding:5px 12px; background:white; border:1px solid #dcdfe6; border-radius:4px; }\n"
    "QPushButton:hover { border:1px solid #2d8cf0; }\n"
    "QLineEdit { background:white; border:1px solid #dcdfe6; border-radius:4px; padding:3px 6px; }\n"
    "QComboBox { padding:3px 6px; border:1px solid #dcdfe6; border-radius:4px; background:white; }\n"
    "QSpinBox, QDoubleSpinBox { padding:3px 6px; border:1px solid #dcdfe6; border-radius:4px; background:white; }\n"
    "QComboBox QAbstractItemView { background:white; color:#333; outline:0; selection-background-color:#2d8cf0; selection-color:white; }\n"
    "QComboBox QAbstractItemView::item:selected { background:#2d8cf0; color:white; }\n"
    "QComboBox QAbstractItemView::item:hover { background:#e8f0fe; color:#333; }\n"
    "QMenu { background:white; border:1px solid #dcdfe6; padding:4px; }\n"
    "QMenu::item { background:transparent; color:#333; padding:5px 26px; }\n"
    "QMenu::item:selected { background:#d3d8e0; color:#333; }\n"
    "QToolButton#menuBtn { background:#f0f4ff; color:#555; padding:8px 22px; border:1px solid #dcdfe6; border-bottom:none; border-top-left-radius:6px; border-top-right-radius:6px; margin-right:2px; }\n"
    "QToolButton#menuBtn:hover { background:#d3d8e0; }\n"
    "QToolButton#menuBtn::menu-indicator { image:none; }\n"
    "QTableView { gridline-color:#e0e0e0; }\n"
    "QHeaderView::section { background:#eceef2; padding:4px; border:none; font-weight:bold; }\n"
    "QPlainTextEdit { border:1px solid #dcdfe6; border-radius:4px; }\n"
    "#titleBar { background:#ffffff; border-bottom:1px solid #dcdfe6; }\n"
    "#titleText { font-size:10pt; color:#333; font-weight:bold; background:transparent; }\n"
    "#titleUrl { font-size:10pt; background:transparent; }\n"
    "#titleBar QPushButton { background:transparent; border:none; color:#555; font-size:10pt; }\n"
    "#titleBar QPushButton:hover { background:#e0e3e8; border:none; }\n"
    "#titleBar QPushButton#btnClose:hover { background:#e81123; color:white; }\n");

// Each call appends fallback families to the named family, tried in the order listed when the
// first is not installed; the second group covers the monospaced face.
void install_font_substitutions() {
    QFont::insertSubstitutions(QStringLiteral("Microsoft YaHei"),
                               {QStringLiteral("WenQuanYi Micro Hei"),
                                QStringLiteral("Noto Sans CJK SC"),
                                QStringLiteral("Droid Sans Fallback")});
    QFont::insertSubstitutions(QStringLiteral("Consolas"),
                               {QStringLiteral("DejaVu Sans Mono"),
                                QStringLiteral("Liberation Mono"),
                                QStringLiteral("Noto Sans Mono")});
}

void apply_program_style() {
    // Substitutions go in first, so any font resolved from here on can already fall back.
    install_font_substitutions();
    // Set by name through the style factory; an unknown name leaves the current style in place.
    QApplication::setStyle(QStringLiteral("Fusion"));
    // An application-wide sheet reaches every widget, including those created later.
    qApp->setStyleSheet(STYLE);
}

// 10 pt in the sheet's Chinese face, which falls back through the substitutions above where it is
// missing.
void set_program_font() { QApplication::setFont(QFont(QStringLiteral("Microsoft YaHei"), 10)); }

void apply_program_look() {
    apply_program_style();
    set_program_font();
}

}  // namespace qwt
