# Renders docs/manual.md as a page of its own: cmake -DRENDERER=cmark-gfm -DINPUT=manual.md
#   -DOUTPUT=manual.html -P render_manual.cmake
# Headings get the ids that GitHub gives them, so that the manual's links work in both places;
# a link to a heading that does not exist fails the rendering.
cmake_minimum_required(VERSION 3.20)

foreach(variable RENDERER INPUT OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "render_manual.cmake needs -D${variable}=...")
  endif()
endforeach()

# The manual's pictures are raw <img> tags (for their 4 : 3 size), which --unsafe keeps.
execute_process(
  COMMAND ${RENDERER} --to html --unsafe --extension table --extension autolink
          --extension strikethrough ${INPUT}
  OUTPUT_VARIABLE body
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${RENDERER} could not render ${INPUT}")
endif()

# GitHub's heading ids: the text without its markup, in lower case, without punctuation,
# blanks turned into hyphens.
set(ids)
string(REGEX MATCHALL "<h[1-6]>[^\n]*</h[1-6]>" headings "${body}")
foreach(heading IN LISTS headings)
  string(REGEX REPLACE "^<h([1-6])>(.*)</h[1-6]>$" "\\1" level "${heading}")
  string(REGEX REPLACE "^<h[1-6]>(.*)</h[1-6]>$" "\\1" inner "${heading}")
  string(REGEX REPLACE "<[^>]*>" "" text "${inner}")
  string(REPLACE "&amp;" "&" text "${text}")
  string(REPLACE "&lt;" "<" text "${text}")
  string(REPLACE "&gt;" ">" text "${text}")
  string(REPLACE "&quot;" "\"" text "${text}")
  string(TOLOWER "${text}" text)
  string(REGEX REPLACE "[][!\"#$%&'()*+,./:;<=>?@\\^`{|}~]" "" text "${text}")
  string(REPLACE " " "-" id "${text}")
  set(unique "${id}")
  set(n 0)
  while("${unique}" IN_LIST ids)
    math(EXPR n "${n} + 1")
    set(unique "${id}-${n}")
  endwhile()
  list(APPEND ids "${unique}")
  string(REPLACE "${heading}" "<h${level} id=\"${unique}\">${inner}</h${level}>" body "${body}")
endforeach()

string(REGEX MATCHALL "href=\"#[^\"]*\"" links "${body}")
foreach(link IN LISTS links)
  string(REGEX REPLACE "^href=\"#(.*)\"$" "\\1" target "${link}")
  if(NOT "${target}" IN_LIST ids)
    message(FATAL_ERROR "${INPUT} links to #${target}, which no heading is")
  endif()
endforeach()

# A code block wider than the window scrolls, so the keyboard must be able to reach it.
string(REGEX REPLACE "<pre([ >])" "<pre tabindex=\"0\"\\1" body "${body}")

set(style [[
body { max-width: 50em; margin: 1em auto; padding: 0 1em; font-family: sans-serif;
       line-height: 1.45; color: #222; background: #fff; }
pre, code { font-family: monospace; background: #f3f3f3; }
pre { padding: 0.5em; overflow-x: auto; }
table { border-collapse: collapse; }
th, td { border: 1px solid #bbb; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }
img { max-width: 100%; height: auto; image-rendering: pixelated; }
]])

# Beside the web page (-DSITE_PAGE=its index.html) the manual is under the page's own
# Content-Security-Policy, so that one policy covers the whole site: its style then comes from a
# file beside it, since the policy admits no inline style.
set(policy "")
set(style_element "<style>\n${style}</style>")
if(DEFINED SITE_PAGE)
  file(READ ${SITE_PAGE} page)
  if(NOT page MATCHES "<meta http-equiv=\"Content-Security-Policy\"[ \n]+content=\"([^\"]*)\">")
    message(FATAL_ERROR "${SITE_PAGE} has no Content-Security-Policy")
  endif()
  set(policy "<meta http-equiv=\"Content-Security-Policy\"\n      content=\"${CMAKE_MATCH_1}\">\n")
  get_filename_component(folder ${OUTPUT} DIRECTORY)
  file(WRITE ${folder}/manual.css "${style}")
  set(style_element "<link rel=\"stylesheet\" href=\"manual.css\">")
endif()

file(WRITE ${OUTPUT} "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">
${policy}<title>KAVRUN2 user's manual</title>
${style_element}
</head>
<body>
<main>
" "${body}" [[
</main>
</body>
</html>
]])
