// The USB identity of a Windows COM port, read from the device instance ids
// the system gives its adapters: what lets a lost connection resume on the
// same adapter under a new COM number.
#include "modbus/win_serial_port.h"

#include <QtTest>

using namespace qwt;

class TestWinSerialPort : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void instance_ids_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("usb");
        QTest::addColumn<int>("vid");
        QTest::addColumn<int>("pid");
        QTest::addColumn<QString>("serial");
        QTest::newRow("USB with serial") << "USB\\VID_0403&PID_6001\\A6008ISP" << true << 0x0403 << 0x6001 << "A6008ISP";
        QTest::newRow("lower-case hex") << "USB\\VID_1a86&PID_7523\\Ab12" << true << 0x1a86 << 0x7523 << "Ab12";
        QTest::newRow("no serial: made-up id") << "USB\\VID_1A86&PID_7523\\5&2B2C3D4&0&2" << true << 0x1a86 << 0x7523 << "";
        QTest::newRow("FTDI driver") << "FTDIBUS\\VID_0403+PID_6001+A6008ISPA\\0000" << true << 0x0403 << 0x6001 << "A6008ISPA";
        QTest::newRow("interface of a composite device") << "USB\\VID_2341&PID_0043&MI_00\\6&1A2B3C&0&0000" << true << 0x2341 << 0x0043 << "";
        QTest::newRow("motherboard port") << "ACPI\\PNP0501\\1" << false << -1 << -1 << "";
        QTest::newRow("damaged vendor") << "USB\\VID_ZZZZ&PID_6001\\X" << false << -1 << -1 << "";
    }

    void instance_ids() {
        QFETCH(QString, id);
        QFETCH(bool, usb);
        QFETCH(int, vid);
        QFETCH(int, pid);
        QFETCH(QString, serial);
        PortIdentity p;
        p.name = "COM7";
        QCOMPARE(parse_usb_instance_id(id.toStdWString(), &p), usb);
        QCOMPARE(p.vid, vid);
        QCOMPARE(p.pid, pid);
        QCOMPARE(QString::fromStdString(p.serial), serial);
        QCOMPARE(p.name, std::string("COM7"));
    }

    // Every listed port has a COM name, in numeric order.
    void listed_ports_are_com_ports() {
        int last = 0;
        for (const PortIdentity& p : list_win_ports()) {
            QVERIFY2(p.name.rfind("COM", 0) == 0, p.name.c_str());
            const int n = std::stoi(p.name.substr(3));
            QVERIFY(n > last);
            last = n;
        }
    }
};

QTEST_GUILESS_MAIN(TestWinSerialPort)
#include "test_win_serial_port.moc"
