// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/budget/home_page_state.h"
#include "app/recurring/recurring_list.h"
