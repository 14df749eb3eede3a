// Runs the long part of a window-thread operation on a worker thread while
// the window keeps painting and processing batches.
#pragma once
#include "records/job_control.h"

#include <QString>
#include <functional>

class QWidget;

namespace qwt {

// Runs `work` on its own thread and returns when it has ended. Until a
// window-modal progress dialog with a Cancel button appears (after
// `show_after_ms`), user input is held back and delivered afterwards; the
// dialog's Cancel sets `ctl.cancel`, which `work` is expected to poll.
// Exceptions from `work` are the caller's to catch inside it.
void run_with_progress(QWidget* parent, const QString& label, JobControl& ctl,
                       const std::function<void()>& work, int show_after_ms = 400);

}  // namespace qwt
