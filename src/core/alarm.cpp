/*
 * Judges one reading against optional low and high limits inside an open normal range. It then
 * folds the two channel codes into a shared alarm state and reports what the caller should do with
 * the limit marks, beep timer, tone and counter.
 */
#include "core/alarm.h"

namespace qwt {

int alert_status(double v, const AlertLimits& lim) {
    // Readings at the ends of the range are unsettled or out of range.
    if (v <= lim.normal_min || v >= lim.normal_max) return ALERT_NONE;
    if (lim.high > 0 && v > lim.high) return ALERT_HIGH;
    if (lim.low > 0 && v < lim.low) return ALERT_LOW;
    return ALERT_NONE;
}

AlertOutcome apply_alert(AlertState& st, int indep, int avg, bool connected) {
    AlertOutcome out;
    st.indep_active = indep != ALERT_NONE;
    st.avg_active = avg != ALERT_NONE;
    out.mark_high = indep == ALERT_HIGH || avg == ALERT_HIGH;
    out.mark_low = indep == ALERT_LOW || avg == ALERT_LOW;
    if (!st.indep_active && !st.avg_active) {
        if (st.in_alert) {
            st.in_alert = false;
            out.stop_timer = true;
        }
        return out;
    }
    if (!st.in_alert) {
        st.in_alert = true;
        out.start_timer = true;
        out.tone_now = connected && st.sound_wanted();
    }
    // The counter rises on every evaluation with an active channel. The timer start and the
    // immediate tone happen only when the alarm begins.
    ++st.alert_count;
    out.counted = true;
    return out;
}

}  // namespace qwt
