# README.txt and LICENSE.txt for the Windows zip, with CRLF line ends so
# Notepad shows them; the README's "## Windows" part comes first, then the
# rest of it in its own order.
#   cmake -DREADME=README.md -DLICENSE=LICENSE -DOUT=DIR -P windows_texts.cmake
file(READ ${README} readme)
string(FIND "${readme}" "\n## Windows\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${README} has no \"## Windows\" section")
endif()
math(EXPR start "${start} + 1")
string(SUBSTRING "${readme}" ${start} -1 from_windows)
string(FIND "${from_windows}" "\n## " length)
if(length EQUAL -1)
  set(windows "${from_windows}")
  string(SUBSTRING "${readme}" 0 ${start} rest)
else()
  math(EXPR length "${length} + 1")
  string(SUBSTRING "${from_windows}" 0 ${length} windows)
  string(SUBSTRING "${readme}" 0 ${start} before)
  string(SUBSTRING "${from_windows}" ${length} -1 after)
  set(rest "${before}${after}")
endif()

function(write_crlf path text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${path} "${text}")
endfunction()

write_crlf(${OUT}/README.txt "${windows}\n${rest}")
file(READ ${LICENSE} license)
write_crlf(${OUT}/LICENSE.txt "${license}")
