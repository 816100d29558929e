# cmake -DOUTPUT=file.cpp -DICONS="id=png|id=png" -P EmbedIcons.cmake
# Writes the program's icon resources as a source file: each PNG as a byte array, registered by id
# with the host by MAP_RegisterProgramIcons. Without images the function registers nothing.
string(REPLACE "|" ";" ICONS "${ICONS}")
set(body "")
set(calls "")
foreach(entry ${ICONS})
  string(REPLACE "=" ";" parts ${entry})
  list(GET parts 0 id)
  list(GET parts 1 png)
  file(READ ${png} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char kIcon${id}[] = {${bytes}};\n")
  string(APPEND calls "  Host_RegisterIconResource(${id}, kIcon${id}, sizeof kIcon${id});\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from assets/ui/icons at build time.\n#include \"wincompat/host.h\"\n\nnamespace {\n${body}}  // namespace\n\nvoid MAP_RegisterProgramIcons() {\n${calls}}\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
