# Writes the site's service worker: cmake -DSITE=site -DSOURCE=web/service-worker.js
#   -P service_worker.cmake
# It is SOURCE with its line "const SITE = ..." holding every other file under SITE with its
# SHA-256, and a version made of them all and of the worker's own text: whatever changes in the
# site, a new build has a new version, and so the browser a new cache. Run after everything else
# is in the site, as the page's build does.
cmake_minimum_required(VERSION 3.20)

foreach(variable SITE SOURCE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "service_worker.cmake needs -D${variable}=...")
  endif()
endforeach()

set(worker service-worker.js)
get_filename_component(SITE ${SITE} ABSOLUTE)
file(GLOB_RECURSE names LIST_DIRECTORIES false RELATIVE ${SITE} ${SITE}/*)
list(REMOVE_ITEM names ${worker})
if(NOT names)
  message(FATAL_ERROR "${SITE} holds no site")
endif()
list(SORT names)

set(listed "")
set(entries "")
foreach(name IN LISTS names)
  if(name MATCHES "['\\\\]")
    message(FATAL_ERROR "${SITE}/${name}: a site file's name cannot hold a quote or a backslash")
  endif()
  file(SHA256 ${SITE}/${name} sha256)
  string(APPEND listed "${name} ${sha256}\n")
  string(APPEND entries "    '${name}': '${sha256}',\n")
endforeach()

file(READ ${SOURCE} source)
string(SHA256 version "${listed}${source}")
string(SUBSTRING ${version} 0 16 version)

set(placeholder "const SITE = { version: 'unbuilt', files: {} };")
string(FIND "${source}" "${placeholder}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${SOURCE} has no line \"${placeholder}\" for the site's files")
endif()
set(site "const SITE = {\n  version: '${version}',\n  files: {\n${entries}  },\n};")
string(REPLACE "${placeholder}" "${site}" worker_text "${source}")

# Written only when it changes, so that a build that changed nothing leaves the site as it was.
set(old "")
if(EXISTS ${SITE}/${worker})
  file(READ ${SITE}/${worker} old)
endif()
if(NOT old STREQUAL worker_text)
  file(WRITE ${SITE}/${worker} "${worker_text}")
  list(LENGTH names count)
  message(STATUS "The site's service worker: version ${version} of ${count} files")
endif()
