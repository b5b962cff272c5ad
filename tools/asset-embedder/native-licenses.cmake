# cmake -DOUT=FILE -P native-licenses.cmake
# Writes an HTML page with the copyright files of the Debian packages whose libraries the
# program links.
set(packages
  libgtk-3-0 libwebkit2gtk-4.1-0 libjavascriptcoregtk-4.1-0 libsoup-3.0-0 libglib2.0-0
  libpango-1.0-0 libcairo2 libgdk-pixbuf-2.0-0 libbrotli1 nlohmann-json3-dev libstdc++6
  libgcc-s1 libc6)
set(html "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"UTF-8\"><title>Licences of the native packages</title></head>\n<body>\n<h1>Licences of the native packages</h1>\n")
foreach(pkg ${packages})
  set(file /usr/share/doc/${pkg}/copyright)
  if(NOT EXISTS ${file})
    # Debian 12 renamed a few library packages (t64 transition on newer releases).
    file(GLOB alt /usr/share/doc/${pkg}t64/copyright)
    if(alt)
      list(GET alt 0 file)
    else()
      continue()
    endif()
  endif()
  file(READ ${file} text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(APPEND html "<section>\n<h2>${pkg}</h2>\n<pre>${text}</pre>\n</section>\n")
endforeach()
string(APPEND html "</body>\n</html>\n")
file(WRITE ${OUT} "${html}")
