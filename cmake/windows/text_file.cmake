# Writes INPUT to OUTPUT as text with CR LF line ends; a manual page is first
# formatted by GROFF as plain text, without emphasis by overstriking.
# cmake -DINPUT=... -DOUTPUT=... [-DGROFF=groff] -P text_file.cmake
if(GROFF)
  execute_process(COMMAND ${GROFF} -t -man -Tascii -P-cbou ${INPUT}
    OUTPUT_VARIABLE text RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "groff could not format ${INPUT}")
  endif()
else()
  file(READ ${INPUT} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
