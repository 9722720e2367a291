// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// clang-format off
  #  include "host/window_frame.h"
#include <QString>
