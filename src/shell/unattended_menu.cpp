/*
 * Adds four entries to the given menu: an automatic-reconnection check item, continuous recording,
 * link health and data forwarding. Each handler calls `tab` when it runs and does nothing if it
 * returns null, so an entry always acts on whichever tab is current at that moment.
 */
#include "shell/unattended_menu.h"

#include "core/lang.h"
#include "core/shell_text.h"
#include "realtime/network_tab.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace qwt {

namespace {
QString mt(const char* zh) { return menu_text(qwt::tr(QString::fromUtf8(zh))); }
}  // namespace

void add_unattended_actions(QMenu* menu, std::function<NetworkTab*()> tab) {
    QAction* reconnect = menu->addAction(mt("自动重连"));
    reconnect->setCheckable(true);
    QAction* recording = menu->addAction(mt("连续记录…"));
    QAction* health = menu->addAction(mt("链路状态"));
    QAction* plant = menu->addAction(mt("数据转发…"));
    QObject::connect(plant, &QAction::triggered, plant, [tab] {
        if (NetworkTab* t = tab()) t->_edit_plant_link();
    });
    QObject::connect(health, &QAction::triggered, health, [tab] {
        if (NetworkTab* t = tab()) t->_show_link_health();
    });
    // The check mark is read again from the current tab each time the menu opens, since `tab` may
    // now return a different tab with its own setting.
    QObject::connect(menu, &QMenu::aboutToShow, reconnect, [reconnect, tab] {
        if (NetworkTab* t = tab()) reconnect->setChecked(t->auto_reconnect());
    });
    QObject::connect(reconnect, &QAction::triggered, reconnect, [tab](bool on) {
        if (NetworkTab* t = tab()) t->set_auto_reconnect(on);
    });
    QObject::connect(recording, &QAction::triggered, recording, [tab] {
        if (NetworkTab* t = tab()) t->_edit_continuous_recording();
    });
    if (NetworkTab* t = tab()) reconnect->setChecked(t->auto_reconnect());
    // The language callback can outlive these actions, because `_build_menu` builds a new menu on
    // every instrument switch. The guards make sure only actions that still exist are renamed.
    QPointer<QAction> r1(reconnect), r2(recording), r3(health), r4(plant);
    on_change([r1, r2, r3, r4](const QString&) {
        if (r4) r4->setText(mt("数据转发…"));
        if (r1) r1->setText(mt("自动重连"));
        if (r2) r2->setText(mt("连续记录…"));
        if (r3) r3->setText(mt("链路状态"));
    });
}

}  // namespace qwt
