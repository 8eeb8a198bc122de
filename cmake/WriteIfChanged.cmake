# zelk2_write_if_changed(<file> <content>): writes <content> to <file> only when it differs from what
# the file holds, so that a generated header that did not change rebuilds nothing. For the scripts
# run with cmake -P at build time (EmbedShaders.cmake, SourceState.cmake).
function(zelk2_write_if_changed file content)
	set(_previous "")
	if(EXISTS ${file})
		file(READ ${file} _previous)
	endif()
	if(NOT _previous STREQUAL content)
		file(WRITE ${file} "${content}")
	endif()
endfunction()
