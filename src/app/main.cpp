// Entry of qwt-host. This build serves the transmittance tester when no
// instrument has been chosen yet.
#include "app/startup.h"

#include <QtGlobal>

int main(int argc, char** argv) {
    // First of all, before the profiles are set up: the fallback instrument.
    qputenv("QW_INSTRUMENT", QByteArrayLiteral("transmittance"));
    return qwt::run_app(argc, argv);
}
