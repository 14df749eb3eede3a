// Over-limit judgement shared by the probe and average alarm channels.
#pragma once

namespace qwt {

// Alarm codes.
constexpr int ALERT_NONE = 0;
constexpr int ALERT_LOW = 1;
constexpr int ALERT_HIGH = 2;

struct AlertLimits {
    double low = 0.0;         // 0 switches the lower side off
    double high = 0.0;        // 0 switches the upper side off
    double normal_min = 0.0;  // readings at or below never alarm
    double normal_max = 0.0;  // readings at or above never alarm
};

// Code of one value. Strict comparisons; the upper side is tested first, so
// with crossed limits a value between them counts as high.
int alert_status(double v, const AlertLimits& lim);

// What one evaluation does to the alarm state (the counter, the beep timer
// and the immediate tone).
struct AlertState {
    bool in_alert = false;
    bool indep_active = false;
    bool avg_active = false;
    bool sound_indep = true;
    bool sound_avg = true;
    int alert_count = 0;

    bool sound_wanted() const {
        return (indep_active && sound_indep) || (avg_active && sound_avg);
    }
};

struct AlertOutcome {
    bool mark_high = false;    // upper limit box marked
    bool mark_low = false;     // lower limit box marked
    bool start_timer = false;  // alarm begins: start the beep timer
    bool stop_timer = false;   // alarm ends: stop it
    bool tone_now = false;     // play the tone at once
    bool counted = false;      // the counter went up
};

// Applies one evaluation (`indep` the highest probe code, `avg` the
// average's code); `connected` gates the immediate tone.
AlertOutcome apply_alert(AlertState& st, int indep, int avg, bool connected);

// A beep-timer tick plays the tone only in this case.
inline bool tick_sounds(const AlertState& st, bool connected) {
    return connected && st.in_alert && st.sound_wanted();
}

}  // namespace qwt
