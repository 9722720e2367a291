// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup/main.h"
#include "host/window_frame.h"
#include "app/budget/month_page.h"
