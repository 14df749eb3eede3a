/*
 * Holds the program's current language and turns its Chinese interface strings into English. One
 * static table of pairs is the source, and a hash built from it on first use answers tr. tr
 * returns its argument unchanged unless the language is "en" and the string has an entry. The
 * language and the change callbacks share one mutex-guarded state. set_lang updates the language,
 * stores it through QSettings, and then calls every registered callback outside the lock.
 * Callbacks must be registered with on_change before the switch they should hear about, since
 * earlier changes are not replayed.
 */
#include "core/lang.h"

#include "core/maker_info.h"
#include "core/profile.h"

#include <QHash>
#include <QSettings>

#include <mutex>
#include <vector>

namespace qwt {

namespace {

// Shared by every thread that calls tr, current_lang, set_lang or on_change. The mutex guards both
// lang and listeners. The language starts as "zh", so until set_lang is called tr hands back every
// string exactly as given.
struct LangState {
    // Held only while a field is read or swapped, never while settings are written or a listener
    // runs. A listener may therefore call current_lang, on_change or tr without deadlocking on it.
    std::mutex mutex;
    // Only compared with "en". Any other value, including an unknown code, leaves strings
    // untranslated.
    QString lang = QStringLiteral("zh");
    // Only ever appended to, never pruned. Each entry is called on every set_lang, including one
    // that sets the language it already had.
    std::vector<std::function<void(const QString&)>> listeners;
};

// A function-local static is constructed on first call, thread-safely by the language rules. Its
// construction therefore does not depend on the initialisation order of other translation units.
LangState& state() {
    static LangState s;
    return s;
}

// Built once, from TR(), by the first tr call made in English mode; the static initialiser is
// thread-safe. QHash::insert replaces an existing key, so for a Chinese string listed twice the
// later pair in the table wins.
const QHash<QString, QString>& tr_index() {
    static const QHash<QString, QString> index = [] {
        QHash<QString, QString> h;
        // Structured bindings split each pair into its Chinese key and English value.
        for (const auto& [zh, en] : TR()) h.insert(zh, en);
        return h;
    }();
    return index;
}

}  // namespace

// Built on first call and returned by reference for the rest of the run; lookups go through
// tr_index rather than scanning this vector. Keys must match the caller's text exactly, spacing
// and punctuation included. Entries that differ only by a full-width space, two ASCII spaces or a
// trailing full-width colon are separate keys. A caller that passes the other spelling gets its
// text back untranslated.
const std::vector<std::pair<QString, QString>>& TR() {
    // Placeholders such as {n}, {min}, {path} or {x} carry the same names in both columns, so
    // substituting values after tr works in either language. Multi-line texts keep their line
    // breaks in both columns. The maker-name pair is decoded from the two UTF-8 byte strings in
    // maker_info.h rather than written as literals.
    static const std::vector<std::pair<QString, QString>> table = {
        {QStringLiteral("实时显示"), QStringLiteral("Realtime")},
        {QStringLiteral("命令控制"), QStringLiteral("Commands")},
        {QStringLiteral("运行日志"), QStringLiteral("Log")},
        {QStringLiteral("技术支持"), QStringLiteral("Support")},
        {QStringLiteral("文　件"), QStringLiteral("File")},
        {QStringLiteral("设　置"), QStringLiteral("Settings")},
        {QStringLiteral("导入"), QStringLiteral("Import")},
        {QStringLiteral("导出"), QStringLiteral("Export")},
        {QStringLiteral("均匀性"), QStringLiteral("Uniformity")},
        {QStringLiteral("同步缩放"), QStringLiteral("Sync Zoom")},
        {QStringLiteral("缺省值"), QStringLiteral("Defaults")},
        {QStringLiteral("打印"), QStringLiteral("Print")},
        {QStringLiteral("语言"), QStringLiteral("Language")},
        {QStringLiteral("汉语"), QStringLiteral("Chinese")},
        {QStringLiteral("英语"), QStringLiteral("English")},
        {QStringLiteral("打印机"), QStringLiteral("Printer")},
        {QStringLiteral("："), QStringLiteral(":")},
        {QStringLiteral("横向"), QStringLiteral("Landscape")},
        {QStringLiteral("纵向"), QStringLiteral("Portrait")},
        {QStringLiteral("方向"), QStringLiteral("Orientation")},
        {QStringLiteral("确定"), QStringLiteral("OK")},
        {QStringLiteral("没有可用的打印机，无法打印。"), QStringLiteral("No printer is available; nothing was printed.")},
        {QStringLiteral("切换仪器将清除当前记录的数据，是否继续？"),
         QStringLiteral("Switching the instrument clears the recorded data. Continue?")},
        {QStringLiteral("取消"), QStringLiteral("Cancel")},
        {QStringLiteral("软件版本"), QStringLiteral("Version")},
        {QStringLiteral("版权所有"), QStringLiteral("Copyright")},
        {QStringLiteral("公司网址"), QStringLiteral("Website")},
        {QString::fromUtf8(MAKER_NAME_ZH), QString::fromUtf8(MAKER_NAME_EN)},
        {QStringLiteral("端口配置"), QStringLiteral("Port Config")},
        {QStringLiteral("数据统计(平均)"), QStringLiteral("Statistics (Avg)")},
        {QStringLiteral("数据统计"), QStringLiteral("Statistics")},
        {QStringLiteral("透光率"), QStringLiteral("Transmittance")},
        {QStringLiteral("超标告警"), QStringLiteral("Over-limit Alarm")},
        {QStringLiteral("端口号："), QStringLiteral("Port:")},
        {QStringLiteral("波特率："), QStringLiteral("Baud:")},
        {QStringLiteral("地址："), QStringLiteral("Addr:")},
        {QStringLiteral("刷　新"), QStringLiteral("Refresh")},
        {QStringLiteral("连接设备"), QStringLiteral("Connect")},
        {QStringLiteral("断开设备"), QStringLiteral("Disconnect")},
        {QStringLiteral("连接中…"), QStringLiteral("Connecting…")},
        {QStringLiteral("横  向"), QStringLiteral("Horizontal")},
        {QStringLiteral("纵  向"), QStringLiteral("Vertical")},
        {QStringLiteral("采  集"), QStringLiteral("Start")},
        {QStringLiteral("停  止"), QStringLiteral("Stop")},
        {QStringLiteral("曲线图"), QStringLiteral("Curve")},
        {QStringLiteral("数  值"), QStringLiteral("Value")},
        {QStringLiteral("表  格"), QStringLiteral("Table")},
        {QStringLiteral("清  空"), QStringLiteral("Clear")},
        {QStringLiteral("布局"), QStringLiteral("Layout")},
        {QStringLiteral("X轴"), QStringLiteral("X Axis")},
        {QStringLiteral("Y轴"), QStringLiteral("Y Axis")},
        {QStringLiteral("自动间隔"), QStringLiteral("Auto Interval")},
        {QStringLiteral("独立告警"), QStringLiteral("Independent Alarm")},
        {QStringLiteral("均值告警"), QStringLiteral("Average Alarm")},
        {QStringLiteral("告警"), QStringLiteral("Alarm")},
        {QStringLiteral("最大值"), QStringLiteral("Max")},
        {QStringLiteral("最小值"), QStringLiteral("Min")},
        {QStringLiteral("平均值"), QStringLiteral("Avg")},
        {QStringLiteral("采样数"), QStringLiteral("Samples")},
        {QStringLiteral("上限"), QStringLiteral("High")},
        {QStringLiteral("下限"), QStringLiteral("Low")},
        {QStringLiteral("次数"), QStringLiteral("Count")},
        {QStringLiteral("时间"), QStringLiteral("Time")},
        {QStringLiteral("正常"), QStringLiteral("Normal")},
        {QStringLiteral("已停止"), QStringLiteral("Stopped")},
        {QStringLiteral("采集中…"), QStringLiteral("Sampling…")},
        {QStringLiteral("已保存"), QStringLiteral("Saved")},
        {QStringLiteral("● 未检测到串口"), QStringLiteral("● No serial port detected")},
        {QStringLiteral("（未检测到串口）"), QStringLiteral("(No serial port)")},
        {QStringLiteral("探头编号"), QStringLiteral("Probe No.")},
        {QStringLiteral("号"), QStringLiteral("#")},
        {QStringLiteral("均匀性算法"), QStringLiteral("Uniformity Algorithm")},
        {QStringLiteral("均匀性算法："), QStringLiteral("Uniformity Algorithm:")},
        {QStringLiteral("极差率"), QStringLiteral("Range %")},
        {QStringLiteral("(最大值-最小值)/平均值×100%，越接近0越均匀"), QStringLiteral("(max-min)/mean×100%, closer to 0 = more uniform")},
        {QStringLiteral("相对均匀性"), QStringLiteral("Relative Uniformity")},
        {QStringLiteral("最小值/最大值×100%，越接近100%越均匀"), QStringLiteral("min/max×100%, closer to 100% = more uniform")},
        {QStringLiteral("变异系数"), QStringLiteral("Coefficient of Variation")},
        {QStringLiteral("标准差/平均值×100%，越小越均匀"), QStringLiteral("std/mean×100%, smaller = more uniform")},
        {QStringLiteral("绝对极差"), QStringLiteral("Absolute Range")},
        {QStringLiteral("最大值-最小值，单位%"), QStringLiteral("max-min, unit %")},
        {QStringLiteral("输入寄存器（04）"), QStringLiteral("Input Registers (04)")},
        {QStringLiteral("开关控制（05）"), QStringLiteral("Coil Control (05)")},
        {QStringLiteral("保持寄存器（03/06）"), QStringLiteral("Holding Registers (03/06)")},
        {QStringLiteral("保持寄存器（03/10）"), QStringLiteral("Holding Registers (03/10)")},
        {QStringLiteral("功能"), QStringLiteral("Function")},
        {QStringLiteral("寄存器地址"), QStringLiteral("Register Addr")},
        {QStringLiteral("当前值"), QStringLiteral("Current Value")},
        {QStringLiteral("操作"), QStringLiteral("Action")},
        {QStringLiteral("说明"), QStringLiteral("Description")},
        {QStringLiteral("设置"), QStringLiteral("Set")},
        {QStringLiteral("写入值"), QStringLiteral("Write Value")},
        {QStringLiteral("读　取"), QStringLiteral("Read")},
        {QStringLiteral("写　入"), QStringLiteral("Write")},
        {QStringLiteral("触　发"), QStringLiteral("Trigger")},
        {QStringLiteral("开"), QStringLiteral("On")},
        {QStringLiteral("关"), QStringLiteral("Off")},
        {QStringLiteral("读取失败"), QStringLiteral("Read failed")},
        {QStringLiteral("回读失败"), QStringLiteral("Readback failed")},
        {QStringLiteral("密码验证"), QStringLiteral("Password")},
        {QStringLiteral("密码错误"), QStringLiteral("Wrong Password")},
        {QStringLiteral("密码不正确，无法写入"), QStringLiteral("Incorrect password, cannot write ")},
        {QStringLiteral("设置文件已损坏，已备份并恢复默认值"),
         QStringLiteral("Settings file damaged: backed up, defaults restored")},
        {QStringLiteral("密码错误次数过多，请 {n} 秒后再试"), QStringLiteral("Too many wrong passwords, try again in {n} s")},
        {QStringLiteral("范围：{min} ~ {max}"), QStringLiteral("Range: {min} to {max}")},
        {QStringLiteral("输入无效：{text}"), QStringLiteral("Invalid input: {text}")},
        {QStringLiteral("输入无效，未写入：{text}"), QStringLiteral("Invalid input, not written: {text}")},
        {QStringLiteral("未设置写入密码"), QStringLiteral("No Write Password")},
        {QStringLiteral("未设置写入密码，无法写入{name}。"), QStringLiteral("No write password is set, cannot write {name}.")},
        {QStringLiteral("管理员可在本机、以运行本程序的用户执行：\n"
                        "qwt-modbus --set-password-file 文件\n"
                        "文件中只写密码；程序只保存密码的哈希值。"),
         QStringLiteral("An administrator sets one on this computer, as the user who runs this program, with:\n"
                        "qwt-modbus --set-password-file FILE\n"
                        "The file holds only the password; only its hash is stored.")},
        {QStringLiteral("导出日志"), QStringLiteral("Export Log")},
        {QStringLiteral("清空日志"), QStringLiteral("Clear Log")},
        {QStringLiteral("共 {n} 条"), QStringLiteral("{n} entries")},
        {QStringLiteral("显示原始帧"), QStringLiteral("Show Raw Frames")},
        {QStringLiteral("勾选后，所有 ModBus 请求/响应的十六进制将写入运行日志"), QStringLiteral("When checked, all Modbus request/response hex frames are written to the log")},
        {QStringLiteral("提示"), QStringLiteral("Info")},
        {QStringLiteral("日志为空，无需导出。"), QStringLiteral("Log is empty, nothing to export.")},
        {QStringLiteral("日志文件 (*.log *.txt);;所有文件 (*)"), QStringLiteral("Log files (*.log *.txt);;All files (*)")},
        {QStringLiteral("成功"), QStringLiteral("Success")},
        {QStringLiteral("日志已导出到：\n{path}"), QStringLiteral("Log exported to:\n{path}")},
        {QStringLiteral("失败"), QStringLiteral("Failed")},
        {QStringLiteral("导出失败：{e}"), QStringLiteral("Export failed: {e}")},
        {QStringLiteral("程序异常"), QStringLiteral("Program Error")},
        {QStringLiteral("探头地址（0=未填写，1-247 为有效从机地址）"), QStringLiteral("Probe address (0=none, 1-247 valid slave address)")},
        {QStringLiteral("导出 CSV"), QStringLiteral("Export CSV")},
        {QStringLiteral("导入 CSV"), QStringLiteral("Import CSV")},
        {QStringLiteral("CSV 文件 (*.csv)"), QStringLiteral("CSV files (*.csv)")},
        {QStringLiteral("导出失败"), QStringLiteral("Export failed")},
        {QStringLiteral("导入失败"), QStringLiteral("Import failed")},
        {QStringLiteral("正在导出…"), QStringLiteral("Exporting…")},
        {QStringLiteral("正在导入…"), QStringLiteral("Importing…")},
        {QStringLiteral("无法打开文件：{reason}"), QStringLiteral("Cannot open the file: {reason}")},
        {QStringLiteral("文件不是 UTF-8 文本（第 {byte} 个字节无法识别）"),
         QStringLiteral("The file is not UTF-8 text (byte {byte} cannot be read)")},
        {QStringLiteral("文件是 UTF-16 文本，请另存为 UTF-8 后再导入"),
         QStringLiteral("The file is UTF-16 text: save it as UTF-8 and import it again")},
        {QStringLiteral("第 {line} 行开始的引号字段没有结束"),
         QStringLiteral("Unterminated quoted field starting on line {line}")},
        {QStringLiteral("第 {line} 行过长（超过 {size}）"), QStringLiteral("Line {line} is too long (over {size})")},
        {QStringLiteral("内存不足"), QStringLiteral("Out of memory")},
        {QStringLiteral("导入失败：文件为空或格式不正确"), QStringLiteral("Import failed: the file is empty or malformed")},
        {QStringLiteral("导入失败：未找到探头列"), QStringLiteral("Import failed: no probe columns found")},
        {QStringLiteral("导入失败：没有可读的数据行"), QStringLiteral("Import failed: no readable data line")},
        {QStringLiteral("写入失败"), QStringLiteral("Write failed")},
        {QStringLiteral("回读不一致"), QStringLiteral("Readback mismatch")},
        {QStringLiteral("当前波特率不支持写入协议"), QStringLiteral("Current baud rate not supported for writing")},
        {QStringLiteral("非法功能码"), QStringLiteral("Illegal function code")},
        {QStringLiteral("非法数据地址"), QStringLiteral("Illegal data address")},
        {QStringLiteral("非法数据值"), QStringLiteral("Illegal data value")},
        {QStringLiteral("从机故障"), QStringLiteral("Slave device failure")},
        {QStringLiteral("确认（长操作）"), QStringLiteral("Acknowledge (long operation)")},
        {QStringLiteral("从机忙"), QStringLiteral("Slave device busy")},
        {QStringLiteral("重新校准"), QStringLiteral("Recalibrate")},
        {QStringLiteral("设备重启"), QStringLiteral("Restart Device")},
        {QStringLiteral("保存校准缺省值"), QStringLiteral("Save Calibration Default")},
        {QStringLiteral("调用校准缺省值"), QStringLiteral("Load Calibration Default")},
        {QStringLiteral("恢复出厂设置"), QStringLiteral("Factory Reset")},
        {QStringLiteral("告警功能"), QStringLiteral("Alarm Function")},
        {QStringLiteral("开关机"), QStringLiteral("Power On/Off")},
        {QStringLiteral("跳过校准"), QStringLiteral("Skip Calibration")},
        {QStringLiteral(">100%钳位"), QStringLiteral(">100% Clamp")},
        {QStringLiteral("01=触发"), QStringLiteral("01=Trigger")},
        {QStringLiteral("01=触发，保存当前校准值为缺省值。"), QStringLiteral("01=Trigger, save current calibration as default.")},
        {QStringLiteral("01=开, 00=关"), QStringLiteral("01=On, 00=Off")},
        {QStringLiteral("01=开, 00=关，开机时不具备校准条件情况下使用"), QStringLiteral("01=On, 00=Off; used when calibration condition not met at startup")},
        {QStringLiteral("01=开, 00=关，大于100%时只显示100%。"), QStringLiteral("01=On, 00=Off; clamps display to 100% above 100%.")},
        {QStringLiteral("光源模式"), QStringLiteral("Light Source Mode")},
        {QStringLiteral("闪烁"), QStringLiteral("Flashing")},
        {QStringLiteral("常亮"), QStringLiteral("Steady")},
        {QStringLiteral("01=闪烁, 02=常亮，常亮模式限暗室使用"), QStringLiteral("01=Flashing, 02=Steady; steady mode for dark room only")},
        {QStringLiteral("小数位数"), QStringLiteral("Decimal Places")},
        {QStringLiteral("1位"), QStringLiteral("1")},
        {QStringLiteral("2位"), QStringLiteral("2")},
        {QStringLiteral("3位"), QStringLiteral("3")},
        {QStringLiteral("0~3 位"), QStringLiteral("0~3 digits")},
        {QStringLiteral("预热时间"), QStringLiteral("Warm-up Time")},
        {QStringLiteral("1~200秒，默认30"), QStringLiteral("1~200s, default 30")},
        {QStringLiteral("平滑滤波"), QStringLiteral("Smoothing Filter")},
        {QStringLiteral("1~100，值越大透光率变化越慢"), QStringLiteral("1~100, higher = slower transmittance change")},
        {QStringLiteral("告警滤波"), QStringLiteral("Alarm Filter")},
        {QStringLiteral("多次告警才输出，减少误报但告警会延迟"), QStringLiteral("Alarm only after repeated triggers; fewer false alarms but delayed")},
        {QStringLiteral("采样次数"), QStringLiteral("Sampling Count")},
        {QStringLiteral("默认10，值越大透光率值越稳定，测试速度越慢"), QStringLiteral("Default 10, higher = more stable but slower")},
        {QStringLiteral("设备型号"), QStringLiteral("Device Model")},
        {QStringLiteral("ADC值"), QStringLiteral("ADC Value")},
        {QStringLiteral("故障代码"), QStringLiteral("Fault Code")},
        {QStringLiteral("只读"), QStringLiteral("Read-only")},
        {QStringLiteral("只读，/1000"), QStringLiteral("Read-only, /1000")},
        {QStringLiteral(">100%提示阈值"), QStringLiteral(">100% Alert Threshold")},
        {QStringLiteral("默认100.500%（100500）"), QStringLiteral("Default 100.500% (100500)")},
        {QStringLiteral("自动修正范围"), QStringLiteral("Auto Correction Range")},
        {QStringLiteral("默认0.15%（150）"), QStringLiteral("Default 0.15% (150)")},
        {QStringLiteral("校准缺省值"), QStringLiteral("Calibration Default")},
        {QStringLiteral("告警下限"), QStringLiteral("Alarm Low Limit")},
        {QStringLiteral("默认0"), QStringLiteral("Default 0")},
        {QStringLiteral("告警上限"), QStringLiteral("Alarm High Limit")},
        {QStringLiteral("默认100.000%（100000）"), QStringLiteral("Default 100.000% (100000)")},
        {QStringLiteral("序列号"), QStringLiteral("Serial Number")},
        {QStringLiteral("版本号"), QStringLiteral("Version")},
        {QStringLiteral("采集模式"), QStringLiteral("Acq Mode")},
        {QStringLiteral("轮询"), QStringLiteral("Poll")},
        {QStringLiteral("广播"), QStringLiteral("Broadcast")},
        // Unattended operation.
        {QStringLiteral("自动重连"), QStringLiteral("Auto reconnect")},
        {QStringLiteral("[组网] {time} 通讯线路中断，等待同一适配器重新接入后自动重连"),
         QStringLiteral("[Network] {time} Line lost; reconnecting when the same adapter is back")},
        {QStringLiteral("[组网] {time} 适配器已重新接入 {port}，通讯恢复（中断 {secs} 秒）"),
         QStringLiteral("[Network] {time} Adapter back on {port}, line restored (gap {secs} s)")},
        {QStringLiteral("连续记录…"), QStringLiteral("Continuous recording…")},
        {QStringLiteral("连续记录"), QStringLiteral("Continuous recording")},
        {QStringLiteral("启用连续记录"), QStringLiteral("Record continuously")},
        {QStringLiteral("文件夹："), QStringLiteral("Folder:")},
        {QStringLiteral("浏览…"), QStringLiteral("Browse…")},
        {QStringLiteral("选择文件夹"), QStringLiteral("Choose folder")},
        {QStringLiteral("请选择文件夹"), QStringLiteral("Please choose a folder")},
        {QStringLiteral("每天及探头变化时新建文件，格式与导出相同；告警事件写入 alarms.csv"),
         QStringLiteral("A new file each day and whenever the probes change, in the export format; alarm events go to alarms.csv")},
        {QStringLiteral("[组网] 连续记录已开启：{folder}"), QStringLiteral("[Network] Continuous recording on: {folder}")},
        {QStringLiteral("[组网] 连续记录已关闭"), QStringLiteral("[Network] Continuous recording off")},
        {QStringLiteral("[组网] 连续记录已恢复写入"), QStringLiteral("[Network] Continuous recording: writing again")},
        {QStringLiteral("[组网] 连续记录写入失败：{error}（每 10 秒重试，内存中的记录不受影响）"),
         QStringLiteral("[Network] Continuous recording: write failed: {error} (retried every 10 s; the records in memory are kept)")},
        {QStringLiteral("连续记录写入失败"), QStringLiteral("Continuous recording failed")},
        {QStringLiteral("链路状态"), QStringLiteral("Link health")},
        {QStringLiteral("地址"), QStringLiteral("Address")},
        {QStringLiteral("应答"), QStringLiteral("Answered")},
        {QStringLiteral("超时"), QStringLiteral("Time-outs")},
        {QStringLiteral("CRC/帧错误"), QStringLiteral("CRC/framing errors")},
        {QStringLiteral("异常"), QStringLiteral("Exceptions")},
        {QStringLiteral("响应时间(ms)"), QStringLiteral("Response (ms)")},
        {QStringLiteral("最长无应答(s)"), QStringLiteral("Longest silence (s)")},
        {QStringLiteral("重置计数"), QStringLiteral("Reset counters")},
        {QStringLiteral("关闭"), QStringLiteral("Close")},
        {QStringLiteral("采集周期：实测 {c} ms，设定间隔 {i} ms"),
         QStringLiteral("Sampling cycle: measured {c} ms, interval {i} ms")},
        {QStringLiteral("[组网] 采集间隔已改为 {ms} ms，已按新间隔重新开始采集"),
         QStringLiteral("[Network] Sampling interval changed to {ms} ms: sampling restarted at the new interval")},
        {QStringLiteral("　总线跟不上设定的间隔"), QStringLiteral("  The bus cannot keep the interval")},
        {QStringLiteral("采集中…（周期过长）"), QStringLiteral("Sampling… (cycle too long)")},
        {QStringLiteral("采集周期 {c} ms 超过设定间隔 {i} ms"),
         QStringLiteral("Sampling cycle {c} ms exceeds the interval of {i} ms")},
        {QStringLiteral("地址 {addr}：应答 {ok}，超时 {to}，CRC/帧错误 {crc}，异常 {ex}\n"
                        "响应时间 {ms} ms，最长无应答 {silence} 秒"),
         QStringLiteral("Address {addr}: answered {ok}, time-outs {to}, CRC/framing {crc}, exceptions {ex}\n"
                        "response {ms} ms, longest silence {silence} s")},
        // Plant link
        {QStringLiteral("数据转发…"), QStringLiteral("Plant link…")},
        {QStringLiteral("数据转发"), QStringLiteral("Plant link")},
        {QStringLiteral("MQTT 代理"), QStringLiteral("MQTT broker")},
        {QStringLiteral("启用 MQTT 转发"), QStringLiteral("Publish to an MQTT broker")},
        {QStringLiteral("代理地址"), QStringLiteral("Broker host")},
        {QStringLiteral("端口"), QStringLiteral("Port")},
        {QStringLiteral("使用 TLS"), QStringLiteral("Use TLS")},
        {QStringLiteral("CA 证书"), QStringLiteral("CA certificate")},
        {QStringLiteral("客户端证书（可选）"), QStringLiteral("Client certificate (optional)")},
        {QStringLiteral("客户端私钥（可选）"), QStringLiteral("Client key (optional)")},
        {QStringLiteral("用户名"), QStringLiteral("User name")},
        {QStringLiteral("密码文件"), QStringLiteral("Password file")},
        {QStringLiteral("连接时从该文件读取密码；密码本身不保存、不显示"),
         QStringLiteral("The password is read from this file when connecting; it is never stored or shown")},
        {QStringLiteral("站点名称"), QStringLiteral("Station name")},
        {QStringLiteral("主题前缀"), QStringLiteral("Topic prefix")},
        {QStringLiteral("本地队列上限"), QStringLiteral("Local queue limit")},
        {QStringLiteral("Modbus TCP（只读）"), QStringLiteral("Modbus TCP (read-only)")},
        {QStringLiteral("启用 Modbus TCP 服务"), QStringLiteral("Serve Modbus TCP")},
        {QStringLiteral("监听地址"), QStringLiteral("Listen address")},
        {QStringLiteral("127.0.0.1 只供本机；0.0.0.0 对所有网络开放，仅在需要时设置"),
         QStringLiteral("127.0.0.1 serves this PC only; 0.0.0.0 opens it to every network, set it only when needed")},
        {QStringLiteral("选择文件"), QStringLiteral("Choose a file")},
        {QStringLiteral("状态："), QStringLiteral("Status: ")},
        {QStringLiteral("未启用"), QStringLiteral("off")},
        {QStringLiteral("已连接"), QStringLiteral("connected")},
        {QStringLiteral("，排队 {n} 条"), QStringLiteral(", queued {n}")},
        {QStringLiteral("，已丢弃 {n} 批"), QStringLiteral(", dropped {n} batches")},
        {QStringLiteral("MQTT："), QStringLiteral("MQTT: ")},
        {QStringLiteral("Modbus TCP：{addr}，{n} 个客户端"), QStringLiteral("Modbus TCP: {addr}, {n} clients")},
        {QStringLiteral("未监听"), QStringLiteral("not listening")},
        {QStringLiteral("正在连接…"), QStringLiteral("connecting…")},
        {QStringLiteral("请填写代理地址"), QStringLiteral("Enter the broker host")},
        {QStringLiteral("代理端口 {x} 无效：应在 1 ~ 65535 之间"),
         QStringLiteral("Broker port {x} is invalid: it must be 1 to 65535")},
        {QStringLiteral("使用 TLS 时须选择 CA 证书文件"), QStringLiteral("TLS needs a CA certificate file")},
        {QStringLiteral("CA 证书文件不存在或无法读取：{x}"),
         QStringLiteral("The CA certificate file is missing or unreadable: {x}")},
        {QStringLiteral("客户端证书和私钥须同时填写，或同时留空"),
         QStringLiteral("Give both the client certificate and its key, or neither")},
        {QStringLiteral("客户端证书文件不存在或无法读取：{x}"),
         QStringLiteral("The client certificate file is missing or unreadable: {x}")},
        {QStringLiteral("客户端私钥文件不存在或无法读取：{x}"),
         QStringLiteral("The client key file is missing or unreadable: {x}")},
        {QStringLiteral("使用密码文件时须填写用户名"), QStringLiteral("A password file needs a user name")},
        {QStringLiteral("密码文件不存在或无法读取：{x}"),
         QStringLiteral("The password file is missing or unreadable: {x}")},
        {QStringLiteral("本地队列上限 {x} MB 无效：应大于 0"),
         QStringLiteral("Local queue limit {x} MB is invalid: it must be above 0")},
        {QStringLiteral("监听地址 {x} 无效：应为 IPv4 地址，如 127.0.0.1"),
         QStringLiteral("Listen address {x} is invalid: give an IPv4 address such as 127.0.0.1")},
        {QStringLiteral("Modbus TCP 端口 {x} 无效：应在 1 ~ 65535 之间"),
         QStringLiteral("Modbus TCP port {x} is invalid: it must be 1 to 65535")},
        // A port that the user may not open.
        {QStringLiteral("无权打开串口"), QStringLiteral("No permission for the serial port")},
        {QStringLiteral("没有打开串口 {port} 的权限。\n"
                        "请把当前用户加入 {group} 组：在终端中运行\n"
                        "sudo usermod -aG {group} $USER\n"
                        "然后注销并重新登录，再连接设备。"),
         QStringLiteral("No permission to open the serial port {port}.\n"
                        "Add your user to the group {group}: in a terminal run\n"
                        "sudo usermod -aG {group} $USER\n"
                        "then log out and log in again, and connect.")},
    };
    // The vector is const and never changes after construction, so concurrent readers need no
    // lock.
    return table;
}

// With the language "en", looks the exact string up and returns its English text; otherwise, or
// when the string has no entry, it returns the argument. Example: tr applied to the column suffix
// key used by horiz_col_header yields "#" in English, so column index 0 becomes "1#". Under "zh"
// the suffix is returned as passed.
QString tr(const QString& s) {
    // The language is read under the mutex on each call, so a set_lang on another thread affects
    // the next call. Text already translated stays as it is until a listener redraws it.
    if (current_lang() != QLatin1String("en")) return s;
    // Reached only in English mode, so a run that never switches to English never builds the hash.
    const auto& index = tr_index();
    // constFind on the const hash neither detaches it nor inserts the missing key.
    const auto it = index.constFind(s);
    return it == index.constEnd() ? s : it.value();
}

// Returns a copy taken under the lock, so the caller's string stays valid whatever set_lang does
// on another thread afterwards.
QString current_lang() {
    LangState& st = state();
    std::lock_guard<std::mutex> g(st.mutex);
    return st.lang;
}

// Three steps in a fixed order: swap the language and copy the listeners under the lock, store the
// choice, then notify. Because tr reads the language live, listeners already see the new language
// when they re-translate. The value is not checked. A code other than "en" behaves like Chinese in
// tr but is stored and passed to listeners as given.
void set_lang(const QString& lang) {
    LangState& st = state();
    // Listeners are called from this copy, not the shared vector. A listener that registers
    // another callback or calls set_lang while being notified therefore neither invalidates this
    // loop nor waits on the mutex. A callback added during notification is first called on the
    // next change.
    std::vector<std::function<void(const QString&)>> snapshot;
    {
        // The language and the snapshot change in one critical section. A callback registered
        // concurrently is either in this snapshot or registered after the new language became
        // visible through current_lang.
        std::lock_guard<std::mutex> g(st.mutex);
        st.lang = lang;
        snapshot = st.listeners;
    }
    // The catch keeps an exception raised while building or writing the settings from skipping the
    // notifications below.
    try {
        // Stored under organisation "QWT" and the app_namespace of the active profile, under the
        // key "lang". QSettings may defer the actual write until it syncs or is destroyed.
        QSettings s(QStringLiteral("QWT"), ACTIVE().app_namespace);
        s.setValue(QStringLiteral("lang"), lang);
    } catch (...) {
        // The new language is in effect even when it cannot be stored.
    }
    // Listeners run on the thread that called set_lang, in the order they were registered.
    for (const auto& cb : snapshot) {
        try {
            // An empty function object is skipped rather than called.
            if (cb) cb(lang);
        } catch (...) {
            // One failing listener must not keep the others stale.
        }
    }
}

// Registers a callback for the rest of the run, with no way to remove it. Anything it captures
// must still be usable whenever the language changes. It is not called with the current language
// at registration, so a caller that needs its first text reads current_lang itself.
void on_change(std::function<void(const QString&)> cb) {
    LangState& st = state();
    // May be called from inside a listener without deadlock, since set_lang releases the mutex
    // before notifying.
    std::lock_guard<std::mutex> g(st.mutex);
    // Moved into the list, leaving the caller's argument in a valid but unspecified state.
    st.listeners.push_back(std::move(cb));
}

}  // namespace qwt
