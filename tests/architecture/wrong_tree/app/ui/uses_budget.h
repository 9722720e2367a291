// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "app/ui/theme.h"
#include "app/budget/transaction_form.h"
