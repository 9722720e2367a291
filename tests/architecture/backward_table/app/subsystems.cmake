# SPDX-License-Identifier: GPL-3.0-or-later
# A table that lets budget and banks use each other, and one name that is no subsystem.
set(MIVELO_SUBSYSTEMS common budget banks)
set(MIVELO_USES_common)
set(MIVELO_USES_budget common banks)
set(MIVELO_USES_banks common budget widgets)
