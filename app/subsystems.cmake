# SPDX-License-Identifier: GPL-3.0-or-later
# The client's subsystems, one folder each under app/ (and the program under host/), from the
# bottom up, and the ones each may use: always some listed before it, so that the folders use each
# other in one direction only. app/CMakeLists.txt links each subsystem's targets to exactly these,
# and the test client_include_directions (tests/architecture) fails when a file includes a header
# of a folder its own may not use.
#
#   common      the client's failures
#   platform    what the machine gives: the secure and plain stores, the clipboard, the browser
#   api         the server's records, their rules and formats, and the client that fetches them
#   ui          the widgets the screens share
#   imports     bank statements read into an account: the preview and its import, the category
#               rules, the statement files given to the program
#   security    sign-in, password reset, the PIN and the security settings
#   budget      the home state with its lists and loads, the month, transactions and categories
#   banks       accounts and transfers
#   exports     the person's data saved to a file: the export sheet and the file's download
#   recurring   recurring items
#   calculator  the calculator
#   update      the check for a new version
#   startup     the program's start, its shell, the access gate and the home screen's frame
#   host        the executable and its window (host/)
set(MIVELO_SUBSYSTEMS
  common platform api ui imports security budget banks exports recurring calculator update startup
  host)

set(MIVELO_USES_common)
set(MIVELO_USES_platform common)
set(MIVELO_USES_api common platform)
set(MIVELO_USES_ui common api)
set(MIVELO_USES_imports common api ui)
set(MIVELO_USES_security common platform api ui)
set(MIVELO_USES_budget common api ui imports)
set(MIVELO_USES_banks common api ui imports budget)
set(MIVELO_USES_exports common platform api ui budget)
set(MIVELO_USES_recurring common api ui budget banks)
set(MIVELO_USES_calculator common platform api ui budget)
set(MIVELO_USES_update common platform api ui budget)
set(MIVELO_USES_startup
  common platform api ui imports security budget banks exports recurring calculator update)
set(MIVELO_USES_host platform startup)
