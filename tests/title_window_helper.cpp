// A top-level window with the title given as the first argument, and nothing
// else: a stand-in for another running instance in the sweep tests.
#include <QGuiApplication>
#include <QWindow>

#include <csignal>
#include <sys/prctl.h>

int main(int argc, char** argv) {
    // Never outlive the test that started it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    QGuiApplication app(argc, argv);
    QWindow w;
    w.setTitle(argc > 1 ? QString::fromUtf8(argv[1]) : QString());
    w.resize(120, 80);
    w.show();
    return app.exec();
}
