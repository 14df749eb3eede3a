// The program's look and fit, offscreen with its style sheet: the window
// on 1024 and 1280 px screens in both languages, the control row that takes
// a second line, texts that fit their widgets, combo-box and spin-box
// arrows, item colours, and menu buttons after their menu.
#include "core/extra_ports.h"
#include "core/lang.h"
#include "core/profile.h"
#include "command/command_tab.h"
#include "command/single_section.h"
#include "widgets/striped_group_box.h"
#include "realtime/network_tab.h"
#include "realtime/probe_addr_spin.h"
#include "realtime/probe_cell.h"
#include "widgets/wrap_row_layout.h"
#include "shell/app_error_hook.h"
#include "widgets/combo_arrow_style.h"
#include "shell/main_window.h"
#include "main_window_fixture.h"
#include "widgets/style.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSpacerItem>
#include <QSpinBox>
#include <QStyleOptionComboBox>
#include <QStyleOptionSpinBox>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <algorithm>

using namespace qwt;

namespace {

// The look of the running program: Fusion, the style sheet and its font,
// for tests that measure widgets.
struct ProgramLook {
    QString sheet = qApp->styleSheet();
    QFont font = QApplication::font();
    ProgramLook() { apply_program_look(); }
    ~ProgramLook() {
        qApp->setStyleSheet(sheet);
        QApplication::setFont(font);
    }
};

void add_face_rows() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("multi");
    for (const char* key : {"transmittance", "irradiance", "luminance"})
        for (const char* lang : {"zh", "en"})
            for (bool multi : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(key, lang, multi ? "multi" : "single")))
                    << key << lang << multi;
}

// One row of add_face_rows(): the instrument is made active with its saved
// real-time settings cleared, and the language set (first_lang when the
// test switches languages later).
struct FaceRow {
    QString key, lang;
    bool multi;
};
FaceRow set_up_face_row(bool other_lang_first = false) {
    QFETCH(QString, key);
    QFETCH(QString, lang);
    QFETCH(bool, multi);
    set_active(key);
    QSettings(QStringLiteral("Qingwt"), ACTIVE().app_namespace + QStringLiteral("_Network")).clear();
    if (other_lang_first)
        set_lang(lang == QStringLiteral("zh") ? QStringLiteral("en") : QStringLiteral("zh"));
    else
        set_lang(lang);
    return {key, lang, multi};
}

// A second probe makes the tab show its several-probe controls.
NetworkTab* face_tab(MainWindow& w, const FaceRow& row) {
    NetworkTab* net = w.tab_network();
    if (row.multi) net->cells[1]->sp_addr->setValue(2);
    return net;
}

}  // namespace

class TestWindowLook : public QObject {
    Q_OBJECT

    test::MainWindowDirs dirs_;

private Q_SLOTS:
    void initTestCase() { QVERIFY(dirs_.set_up()); }
    void init() { test::MainWindowDirs::fresh_case(); }

    void combobox_arrow_is_drawn() {
        // Under Fusion with the application style sheet the arrow goes
        // missing; the fixed box draws a dark triangle at the arrow's centre.
        const QString old_sheet = qApp->styleSheet();
        QApplication::setStyle(QStringLiteral("Fusion"));
        qApp->setStyleSheet(STYLE);
        QComboBox combo;
        combo.addItems({"9600", "19200"});
        combo.resize(120, 30);
        fix_combobox(&combo);
        const QImage img = combo.grab().toImage();
        QStyleOptionComboBox opt;
        opt.initFrom(&combo);
        const QPoint c = combo.style()
                             ->subControlRect(QStyle::CC_ComboBox, &opt,
                                              QStyle::SC_ComboBoxArrow, &combo)
                             .center();
        QCOMPARE(QColor(img.pixel(c)).name(), QStringLiteral("#333333"));
        QCOMPARE(combo.palette().color(QPalette::Highlight).name(), QStringLiteral("#2d8cf0"));
        qApp->setStyleSheet(old_sheet);
    }

    // The real-time tab's rows fit a 1280 px window in both languages, for
    // every instrument, with one probe and with several.
    void window_fits_1280_data() { add_face_rows(); }
    void window_fits_1280() {
        ProgramLook look;
        const FaceRow row = set_up_face_row();
        MainWindow w;
        NetworkTab* net = face_tab(w, row);
        QCOMPARE(net->cb_sync_zoom->isHidden(), !row.multi);
        w.show();
        QVERIFY2(w.minimumSizeHint().width() <= 1280, qPrintable(QString::number(w.minimumSizeHint().width())));
        w.resize(1280, 800);
        QTRY_COMPARE(w.width(), 1280);
        QTRY_VERIFY(net->width() > 0 && net->width() < 1280);
        for (QWidget* x : {static_cast<QWidget*>(net->box_alert), static_cast<QWidget*>(net->btn_clear),
                           static_cast<QWidget*>(net->cb_sync_zoom)}) {
            if (x->isHidden()) continue;
            const int right = x->mapTo(net, QPoint(x->width(), 0)).x();
            QTRY_VERIFY2(x->mapTo(net, QPoint(x->width(), 0)).x() <= net->width(),
                         qPrintable(QStringLiteral("%1 ends at %2 of %3").arg(x->metaObject()->className()).arg(right).arg(net->width())));
        }
        set_lang(QStringLiteral("zh"));
    }

    // A 1024 px screen takes the window: it can be made that narrow, and
    // then nothing of the real-time tab's rows is cut off, cut short or
    // lies on another control; the control row takes a second line.
    void window_fits_1024_data() { add_face_rows(); }
    void window_fits_1024() {
        ProgramLook look;
        const FaceRow row = set_up_face_row();
        MainWindow w;
        NetworkTab* net = face_tab(w, row);
        w.show();
        w.tab_command();  // every page counts towards the window's width
        QVERIFY2(w.minimumSizeHint().width() <= 1024, qPrintable(QString::number(w.minimumSizeHint().width())));
        w.resize(1024, 768);
        QTRY_COMPARE(w.width(), 1024);
        QTRY_VERIFY(net->width() > 0 && net->width() < 1024);
        const auto right_end = [&w](QWidget* x) { return x->mapTo(&w, QPoint(x->width(), 0)).x(); };
        QTRY_VERIFY2(right_end(w.btn_close) <= w.width(), qPrintable(QString::number(right_end(w.btn_close))));
        const QList<QWidget*> rows = {
            net->box_port,      net->box_stat,      net->box_cur,          net->box_alert,   net->btn_horiz,
            net->box_grid_row,  net->x_axis_row,    net->lbl_y_axis,       net->sp_y_center, net->lbl_y_pct,
            net->lbl_y_plusminus, net->sp_y_offset, net->cb_show_addr,     net->cb_sync_zoom, net->chk_auto,
            net->sp_interval,   net->cb_interval_unit, net->btn_start,     net->cb_peak,     net->btn_toggle_all,
            net->btn_clear};
        QList<QPair<QWidget*, QRect>> shown;
        for (QWidget* x : rows)
            if (x->isVisibleTo(net)) shown.append({x, QRect(x->mapTo(net, QPoint()), x->size())});
        const auto name = [](QWidget* x) {
            if (auto* b = qobject_cast<QAbstractButton*>(x)) return b->text();
            if (auto* l = qobject_cast<QLabel*>(x)) return l->text();
            if (auto* g = qobject_cast<QGroupBox*>(x)) return g->title();
            return QString::fromLatin1(x->metaObject()->className());
        };
        for (int i = 0; i < shown.size(); ++i) {
            const auto& [x, r] = shown[i];
            QVERIFY2(net->rect().contains(r), qPrintable(name(x)));
            // Wide enough for what it shows.
            if (qobject_cast<QAbstractButton*>(x) || qobject_cast<QLabel*>(x) || qobject_cast<QGroupBox*>(x))
                QVERIFY2(x->minimumSizeHint().width() <= x->width(), qPrintable(name(x)));
            for (int j = i + 1; j < shown.size(); ++j)
                QVERIFY2(!r.intersects(shown[j].second), qPrintable(name(x) + " / " + name(shown[j].first)));
        }
        QVERIFY(net->scroll_area->height() > 300);
        set_lang(QStringLiteral("zh"));
    }

    // Where there is room, as on a 1280 px screen, the control row is one
    // line (laid out as a plain row: see the layout's own test).
    void control_row_is_one_line_at_1280_data() { add_face_rows(); }
    void control_row_is_one_line_at_1280() {
        ProgramLook look;
        const FaceRow row = set_up_face_row();
        MainWindow w;
        NetworkTab* net = face_tab(w, row);
        w.show();
        w.resize(1280, 800);
        QTRY_COMPARE(w.width(), 1280);
        const auto mid = [net](QWidget* x) { return x->mapTo(net, QPoint(0, x->height() / 2)).y(); };
        QTRY_COMPARE(mid(net->btn_start), mid(net->btn_horiz));
        QCOMPARE(mid(net->btn_clear), mid(net->btn_horiz));
        QVERIFY(!net->ctrl_row->wrapped());
        set_lang(QStringLiteral("zh"));
    }

    // A menu closed by its action leaves the File and Settings buttons in
    // their resting colour: the mouse that chose the action is elsewhere.
    void menu_buttons_rest_after_a_menu() {
        ProgramLook look;
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCursor::setPos(w.mapToGlobal(QPoint(w.width() / 2, w.height() - 20)));
        for (QToolButton* b : {w.btn_menu, w.btn_settings}) {
            const auto colour = [b] { return QColor(b->grab().toImage().pixel(b->width() / 2, 4)).name(); };
            QCOMPARE(colour(), QStringLiteral("#f0f4ff"));
            // As the mouse entering it before the press.
            b->setAttribute(Qt::WA_UnderMouse, true);
            b->update();
            QCOMPARE(colour(), QStringLiteral("#d3d8e0"));
            QMenu* menu = b->menu();
            QTimer::singleShot(0, menu, [menu] { menu->hide(); });
            b->showMenu();
            QTRY_COMPARE(colour(), QStringLiteral("#f0f4ff"));
        }
    }

    // The console's address box shows its up and down arrows.
    void console_address_box_has_arrows() {
        ProgramLook look;
        MainWindow w;
        w.show();
        QSpinBox* sp = w.tab_command()->sp_comm_addr;
        w.tabs()->setCurrentIndex(1);
        QTRY_VERIFY(sp->isVisible() && sp->height() > 10);
        sp->setValue(5);
        const QImage img = sp->grab().toImage();
        QStyleOptionSpinBox opt;
        opt.initFrom(sp);
        opt.subControls = QStyle::SC_All;
        opt.buttonSymbols = sp->buttonSymbols();
        opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        opt.frame = sp->hasFrame();
        for (const QStyle::SubControl sc : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
            const QRect r = sp->style()->subControlRect(QStyle::CC_SpinBox, &opt, sc, sp);
            QVERIFY2(r.isValid(), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).arg(sp->width()).arg(sp->height())));
            int ink = 0;
            for (int y = r.top() + 1; y < r.bottom(); ++y)
                for (int x = r.left() + 2; x < r.right() - 1; ++x)
                    ink += QColor(img.pixel(x, y)).lightness() < 100;
            QVERIFY2(ink >= 4, qPrintable(QStringLiteral("%1 dark pixels in %2,%3 %4x%5")
                                              .arg(ink).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
        }
    }

    // The console's choice boxes show their whole texts, also after the
    // language changed while they were on screen.
    void console_choices_fit_after_a_language_change() {
        ProgramLook look;
        set_lang(QStringLiteral("zh"));
        MainWindow w;
        w.show();
        w.resize(1280, 800);
        CommandTab* ct = w.tab_command();
        w.tabs()->setCurrentIndex(1);
        const QList<QComboBox*> boxes = ct->singles->box->findChildren<QComboBox*>();
        QVERIFY(!boxes.isEmpty());
        for (int i = 0; i < ct->tabs->count(); ++i)
            if (ct->tabs->widget(i)->isAncestorOf(boxes.first())) ct->tabs->setCurrentIndex(i);
        QTRY_VERIFY(boxes.first()->isVisible());
        QCoreApplication::processEvents();
        set_lang(QStringLiteral("en"));
        QCoreApplication::processEvents();
        const auto room = [](QComboBox* c) {
            QStyleOptionComboBox opt;
            opt.initFrom(c);
            opt.editable = c->isEditable();
            opt.frame = c->hasFrame();
            return c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width();
        };
        bool flashing = false;
        for (QComboBox* c : boxes)
            for (int i = 0; i < c->count(); ++i) {
                flashing |= c->itemText(i) == QStringLiteral("Flashing");
                const int need = c->fontMetrics().horizontalAdvance(c->itemText(i));
                QTRY_VERIFY2(need <= room(c), qPrintable(QStringLiteral("\"%1\" needs %2 px, has %3")
                                                             .arg(c->itemText(i)).arg(need).arg(room(c))));
            }
        QVERIFY(flashing);
        set_lang(QStringLiteral("zh"));
    }

    // No fixed-width button, label or box of the shell and the real-time
    // tab cuts a text it may show, in either language.
    void texts_fit_their_widgets_data() { add_face_rows(); }
    void texts_fit_their_widgets() {
        ProgramLook look;
        const FaceRow row = set_up_face_row(true);
        MainWindow w;
        NetworkTab* net = face_tab(w, row);
        w.show();
        set_lang(row.lang);  // the switch at run time, not only the first build
        w.resize(1280, 800);
        QCoreApplication::processEvents();
        const auto fits = [](QWidget* x, const QString& text) {
            QString old;
            if (auto* b = qobject_cast<QAbstractButton*>(x)) { old = b->text(); b->setText(text); }
            const int need = x->sizeHint().width();
            if (auto* b = qobject_cast<QAbstractButton*>(x)) b->setText(old);
            return need <= x->width() ? QString()
                                      : QStringLiteral("\"%1\" needs %2 px, has %3").arg(text).arg(need).arg(x->width());
        };
        const auto t = [](const char* zh) { return qwt::tr(QString::fromUtf8(zh)); };
        const QList<QPair<QWidget*, QStringList>> states = {
            {net->btn_conn, {t("连接设备"), t("断开设备"), t("连接中…")}},
            {net->btn_horiz, {t("横  向"), t("纵  向")}},
            {net->btn_start, {t("采  集"), t("停  止")}},
            {net->btn_toggle_all, {t("数  值"), t("曲线图"), t("表  格")}},
            {net->btn_clear, {t("清  空")}},
            {net->cb_interval_unit, {QStringLiteral("ms"), QStringLiteral("s")}},
        };
        for (const auto& [x, texts] : states)
            for (const QString& text : texts) {
                const QString why = fits(x, text);
                QVERIFY2(why.isEmpty(), qPrintable(why));
            }
        // Everything else with a fixed width as it shows now.
        QList<QWidget*> all = w.title_bar->findChildren<QWidget*>();
        all += w.tab_network()->findChildren<QWidget*>();
        for (QWidget* x : all) {
            if (!x->isVisibleTo(&w) || x->minimumWidth() != x->maximumWidth()) continue;
            if (qobject_cast<QGroupBox*>(x)) {
                QVERIFY2(x->minimumSizeHint().width() <= x->width(),
                         qPrintable(qobject_cast<QGroupBox*>(x)->title()));
            } else if (qobject_cast<QAbstractButton*>(x) || qobject_cast<QLabel*>(x)) {
                const QString text = qobject_cast<QAbstractButton*>(x) ? qobject_cast<QAbstractButton*>(x)->text()
                                                                       : qobject_cast<QLabel*>(x)->text();
                if (text.isEmpty() || (qobject_cast<QLabel*>(x) && !qobject_cast<QLabel*>(x)->pixmap())) {
                    // Labels: the text itself, not the style's margins.
                    if (auto* l = qobject_cast<QLabel*>(x); l && !text.isEmpty()) {
                        const int need = l->fontMetrics().horizontalAdvance(l->text());
                        QVERIFY2(need <= l->contentsRect().width(), qPrintable(l->text()));
                    }
                    continue;
                }
                const QString why = fits(x, text);
                QVERIFY2(why.isEmpty(), qPrintable(why));
            }
        }
        set_lang(QStringLiteral("zh"));
    }

    // The pop-up list shows the current and the hovered entry in the style
    // sheet's colours, and a disabled box looks disabled.
    void combobox_item_colours_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("background");
        QTest::newRow("selected") << int(QStyle::State_Selected) << "#2d8cf0";
        QTest::newRow("hovered") << int(QStyle::State_MouseOver) << "#e8f0fe";
    }
    void combobox_item_colours() {
        QFETCH(int, state);
        QFETCH(QString, background);
        ProgramLook look;
        QComboBox combo;
        combo.addItems({"9600", "19200"});
        fix_combobox(&combo);
        combo.show();
        combo.showPopup();
        QAbstractItemView* view = combo.view();
        QTRY_VERIFY(view->isVisible());
        QImage img(120, 24, QImage::Format_RGB32);
        img.fill(Qt::black);
        {
            QPainter p(&img);
            QStyleOptionViewItem opt;
            opt.initFrom(view);
            opt.rect = img.rect();
            opt.state = QStyle::State_Enabled | QStyle::State(state);
            opt.widget = view;
            view->itemDelegate()->paint(&p, opt, combo.model()->index(1, 0));
        }
        QCOMPARE(QColor(img.pixel(115, 12)).name(), background);
        combo.hidePopup();
        QTRY_VERIFY(!view->isVisible());

        combo.resize(120, 30);
        combo.setEnabled(false);
        const QImage off = combo.grab().toImage();
        QCOMPARE(QColor(off.pixel(80, off.height() / 2)).name(), QStringLiteral("#f0f0f0"));
    }

    // The control row's layout: with room it places its items exactly as a
    // plain row does; narrower, the items from the break on take a second
    // line, inside the row and clear of each other, and the row never asks
    // for more width than its wider line needs.
    void wrap_row_layout() {
        const auto fill = [](QWidget& host, QHBoxLayout* row) {
            row->setSpacing(8);
            auto* left = new QHBoxLayout();
            left->setSpacing(0);
            QList<QWidget*> ws;
            auto* b = new QPushButton(QStringLiteral("left"), &host);
            b->setFixedWidth(100);
            left->addWidget(b);
            left->addSpacerItem(new QSpacerItem(48, 0, QSizePolicy::Maximum, QSizePolicy::Minimum));
            auto* l = new QLabel(QStringLiteral("a label of some width"), &host);
            left->addWidget(l);
            left->addStretch();
            auto* mid = new QHBoxLayout();
            mid->addStretch();
            auto* c = new QCheckBox(QStringLiteral("check"), &host);
            mid->addWidget(c);
            auto* s = new QPushButton(QStringLiteral("start"), &host);
            s->setFixedWidth(100);
            mid->addWidget(s);
            auto* e = new QPushButton(QStringLiteral("expanding"), &host);
            e->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            row->addLayout(left);
            row->addStretch(7);
            row->addLayout(mid, 21);
            row->addWidget(e, 8);
            return QList<QWidget*>{b, l, c, s, e};
        };
        QWidget plain_host, wrap_host;
        auto* plain = new QHBoxLayout(&plain_host);
        auto* wrap = new WrapRowLayout(&wrap_host);
        const QList<QWidget*> pw = fill(plain_host, plain);
        const QList<QWidget*> ww = fill(wrap_host, wrap);
        wrap->set_wrap_at(1);
        const int one = wrap->one_line_width();
        QCOMPARE(one, plain->minimumSize().width());
        for (int width : {2000, 1280, one + 30, one}) {
            plain_host.resize(width, 60);
            wrap_host.resize(width, 60);
            plain->activate();
            wrap->activate();
            plain->setGeometry(plain_host.rect());
            wrap->setGeometry(wrap_host.rect());
            QVERIFY(!wrap->wrapped());
            for (int i = 0; i < pw.size(); ++i) QCOMPARE(ww[i]->geometry(), pw[i]->geometry());
        }
        QVERIFY(wrap->minimumSize().width() < one);
        QVERIFY(wrap->hasHeightForWidth());
        const int narrow = wrap->minimumSize().width();
        QVERIFY(wrap->heightForWidth(narrow) > wrap->heightForWidth(one) + 10);
        wrap_host.resize(narrow, wrap->heightForWidth(narrow));
        wrap->setGeometry(wrap_host.rect());
        QVERIFY(wrap->wrapped());
        const int first_bottom = std::max(ww[0]->geometry().bottom(), ww[1]->geometry().bottom());
        for (int i = 0; i < ww.size(); ++i) {
            QVERIFY2(wrap_host.rect().contains(ww[i]->geometry()), qPrintable(QString::number(i)));
            if (i >= 2) QVERIFY(ww[i]->geometry().top() > first_bottom);
            for (int j = i + 1; j < ww.size(); ++j) QVERIFY(!ww[i]->geometry().intersects(ww[j]->geometry()));
        }
    }

    void cleanupTestCase() { set_lang(QStringLiteral("zh")); }
};

int main(int argc, char** argv) {
    QwtApplication app(argc, argv);
    TestWindowLook t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_window_look.moc"
