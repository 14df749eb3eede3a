// The real-time tab with its plant link switched on, sampling the simulated
// bus: every recorded batch reaches the broker with the numbers and values
// of live_data.json, an alarm crossing is published, a Modbus TCP client
// reads the latest batch, and the port box's tooltip tells the status.
#include "../sim_tab_fixture.h"
#include "broker_process.h"
#include "plant/plant_link.h"
#include "plant/plant_settings.h"
#include "plant/register_map.h"
#include "records/live_snapshot.h"
#include "records/snapshot_writer.h"
#include "sim/sim_bus.h"
#include "sim/virtual_port.h"

#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <modbus/modbus.h>

using namespace qwt;
using namespace qwt::sim;
using namespace qwt::test;

namespace {
// Name under which init registers the simulated bus; initTestCase lists it beside the machine's
// serial ports so refresh_ports can offer it and connect_tab can select it.
const char* const PORT = "SIM-PLANT";
// Upper bound in milliseconds for every QTRY wait and for the snapshot writer's flush; a wait
// returns as soon as its condition holds, so this only limits how long a failing case hangs.
constexpr int DEADLINE = 30000;
}  // namespace

class TestPlantTab : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    FakeWindowServices svc_;
    // Held here and by the port registry; init replaces it for each case, so every case starts
    // from fresh probes.
    std::shared_ptr<SimBus> bus_;

private Q_SLOTS:
    // Runs once before any case, so every QSettings store and program file the tab touches,
    // live_data.json and the plant settings included, lands in the temporary folder.
    void initTestCase() { use_test_dir(dir_.path(), {PORT}); }
    void init() {
        fresh_case(svc_);
        bus_ = std::make_shared<SimBus>(115200);
        // Each probe holds a constant 90 + address: address 1 reads 91.0 and address 2 reads 92.0,
        // the values the broker, alarm and register checks below expect.
        for (int a : {1, 2}) bus_->add_probe(ProbeKind::Transmittance, a)->set_value(ValueScript::constant(90.0 + a));
        register_sim_bus(PORT, bus_);
    }
    // Removing the registration lets the next init register a new bus under the same name.
    void cleanup() { unregister_virtual_port(PORT); }

    void recorded_batches_reach_broker_and_plc() {
        Broker broker(dir_.path());
        QVERIFY(broker.start());
        // Subscribes to every topic below qwt/ and waits for the broker to confirm before the tab
        // exists, so no early batch is missed and the message count can equal tab->count.
        Subscriber sub(broker.port(), "qwt/#");
        QTRY_VERIFY_WITH_TIMEOUT(sub.subscribed(), DEADLINE);
        PlantSettings ps;
        ps.mqtt_on = true;
        ps.port = broker.port();
        ps.station = QStringLiteral("line1");
        ps.modbus_on = true;
        ps.modbus_port = free_port();
        {
            // The enclosing braces end this QSettings before the tab is made, so the plant
            // settings are written out and the tab finds them; that is why _plant is set here,
            // unlike in off_by_default.
            QSettings st = main_scope(ACTIVE());
            ps.save(st);
        }
        auto tab = make_network_tab(&svc_, {1, 2});
        QVERIFY(tab->_plant);
        QTRY_VERIFY_WITH_TIMEOUT(tab->cb_port->toolTip().contains(QStringLiteral("MQTT：已连接")), DEADLINE);
        QVERIFY(tab->cb_port->toolTip().contains(QStringLiteral("Modbus TCP：127.0.0.1:%1").arg(ps.modbus_port)));
        tab->cb_baud->setCurrentIndex(tab->cb_baud->findData(115200));
        // With the high limit at 91.5, probe 1 (91.0) stays normal and probe 2 (92.0) is above,
        // giving exactly one alarmed address.
        tab->sp_alert_high->setValue(91.5);  // probe 2 (92) is above it
        QVERIFY(connect_tab(*tab, PORT));
        tab->chk_auto->setChecked(true);
        // 30 ms is the shortest interval the acquisition waits, so ten batches arrive quickly.
        tab->_set_interval_ms(30);
        tab->toggle();
        QTRY_VERIFY_WITH_TIMEOUT(tab->count >= 10, DEADLINE);
        // Stopping first fixes tab->count; the flush then waits until live_data.json holds the
        // last batch, so the file and the last broker message describe the same batch.
        tab->stop();
        tab->_snapshot_writer->flush(DEADLINE);
        const QByteArray base = "qwt/line1/transmittance/";
        QTRY_COMPARE_WITH_TIMEOUT(int(sub.on(base + "batch").size()), tab->count, DEADLINE);
        const auto batches = sub.on(base + "batch");
        // Numbers start at 1 and rise by one per batch in publish order: with a count of 12 the
        // payloads carry seq 1 to 12.
        for (std::size_t i = 0; i < batches.size(); ++i)
            QCOMPARE(QJsonDocument::fromJson(batches[i].payload).object().value("seq").toInt(), int(i) + 1);
        // The last one is live_data.json with its number in front.
        QFile live(LIVE_SNAPSHOT_PATH());
        QVERIFY(live.open(QIODevice::ReadOnly));
        // mid(1) drops the snapshot's opening brace, so a file beginning {"timestamp": becomes
        // {"seq": 12, "timestamp": when the count is 12; otherwise the batch is the file byte for
        // byte.
        QCOMPARE(batches.back().payload, "{\"seq\": " + QByteArray::number(tab->count) + ", " + live.readAll().mid(1));
        QTRY_VERIFY_WITH_TIMEOUT(!sub.on(base + "alarm").empty(), DEADLINE);
        const QJsonObject a = QJsonDocument::fromJson(sub.on(base + "alarm")[0].payload).object();
        QCOMPARE(a.value("addr").toInt(), 2);
        QCOMPARE(a.value("event").toString(), QStringLiteral("above"));
        QCOMPARE(sub.on(base + "probe/2").back().payload, QByteArray("92.0"));

        // A PLC sees the same batch.
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", ps.modbus_port);
        QCOMPARE(modbus_connect(ctx), 0);
        std::uint16_t r[plant_regs::COUNT];
        // The first 14 input registers are read at once; SEQ indexes into them and get_u32 joins
        // two 16-bit registers into the number of the last batch published.
        QCOMPARE(modbus_read_input_registers(ctx, 0, 14, r), 14);
        QCOMPARE(plant_regs::get_u32(&r[plant_regs::SEQ]), std::uint32_t(tab->count));
        // Holding registers from VALUE give two floats of two registers each, probe 1 then probe
        // 2, the order in which the cells hold their addresses.
        QCOMPARE(modbus_read_registers(ctx, plant_regs::VALUE, 4, r), 4);
        QCOMPARE(plant_regs::get_float(&r[0]), 91.0f);
        QCOMPARE(plant_regs::get_float(&r[2]), 92.0f);
        // One status register per probe in the same order: probe 1 normal, probe 2 above the 91.5
        // limit.
        QCOMPARE(modbus_read_registers(ctx, plant_regs::STATUS, 2, r), 2);
        QCOMPARE(int(r[0]), int(plant_regs::NORMAL));
        QCOMPARE(int(r[1]), int(plant_regs::ABOVE));
        modbus_close(ctx);
        modbus_free(ctx);

        // The next run goes on numbering.
        tab.reset();
        // The tab was reset just before, so its link is gone; a new PlantLink built from the same
        // stored settings and queue path reads back the highest number published.
        QSettings st = main_scope(ACTIVE());
        PlantLink again(PlantSettings::load(st), ACTIVE().key, PlantLink::queue_path_for(ACTIVE().key), {});
        QCOMPARE(again.last_seq(), std::uint64_t(batches.size()));
    }

    // Off by default: nothing is made, the tooltip is the port name alone.
    void off_by_default() {
        // fresh_case in init cleared every stored setting, so no plant settings exist for this
        // tab.
        auto tab = make_network_tab(&svc_, {1});
        QVERIFY(!tab->_plant);
        QVERIFY(!tab->cb_port->toolTip().contains(QLatin1Char('\n')));
    }
};

QTEST_MAIN(TestPlantTab)
#include "test_plant_tab.moc"
