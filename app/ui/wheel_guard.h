// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QApplication;

namespace mivelo::ui {

// The application's rule for the mouse wheel: a drop-down, a spin box or a slider takes the wheel
// only while it has the keyboard focus. Otherwise the wheel goes on to what holds the control (the
// page's or the sheet's scroll area), so that scrolling a page never changes a value in passing.
// Such controls are also no longer focused by the wheel itself: a click or Tab focuses them.
// Installed once per application (further calls do nothing).
void installWheelGuard(QApplication& app);

}  // namespace mivelo::ui
