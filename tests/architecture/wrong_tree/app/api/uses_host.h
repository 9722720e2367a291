// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
  #  include "host/window_frame.h"
#include <QString>
