// SPDX-License-Identifier: GPL-3.0-or-later
// Its own folder and one below it are fine; the commented include is no include.
#include "app/budget/month_page.h"
#include "app/api/records.h"
// #include "app/security/auth_page.h"
#include "app/startup/home_page.h"
