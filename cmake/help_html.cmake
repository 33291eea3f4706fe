# Writes the plain-text help file as an HTML page that desktops open with a
# web browser: the text as it stands, inside <pre>, with &, < and > escaped.
# Run as: cmake -DINPUT=KESTRELAN.HLP -DOUTPUT=KESTRELAN.html -P help_html.cmake
file(READ "${INPUT}" text)
string(REPLACE "&" "&amp;" text "${text}")
string(REPLACE "<" "&lt;" text "${text}")
string(REPLACE ">" "&gt;" text "${text}")
set(page "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n")
string(APPEND page "<title>Kestrelan help</title>\n")
string(APPEND page "<style>body { margin: 2em; } pre { font-size: 1.05em; }</style>\n")
string(APPEND page "</head>\n<body>\n<pre>\n${text}</pre>\n</body>\n</html>\n")
file(WRITE "${OUTPUT}.tmp" "${page}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUTPUT}.tmp" "${OUTPUT}")
file(REMOVE "${OUTPUT}.tmp")
