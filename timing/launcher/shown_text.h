// Text from outside (a path the launcher names) as graphinv-time shows a
// name on standard error: one line, nothing a terminal would obey.
#ifndef GRAPHINV_TIME_LAUNCHER_SHOWN_TEXT_H
#define GRAPHINV_TIME_LAUNCHER_SHOWN_TEXT_H

#include <string>

// `text` with each control character (C0, DEL, C1), each character that
// reorders or splits a line (the bidirectional controls, U+2028, U+2029)
// and each byte that is not UTF-8 written \n, \t, \r, \xNN or \uNNNN, as
// graphinv-time's own messages write them. Other bytes are left as they are.
std::string shown(const std::string& text);

#endif
