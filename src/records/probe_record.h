// One recorded reading of a probe, as the cells keep it and the CSV files
// carry it.
#pragma once

namespace qwt {

struct ProbeRecord {
    double ts;     // seconds since the epoch
    double value;  // measured unit
    int alert;     // 0 normal, 1 low, 2 high
};

}  // namespace qwt
