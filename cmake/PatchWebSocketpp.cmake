# Writes the three websocketpp 0.8.2 headers that C++20 refuses into an overlay folder that is
# searched before the system's: constructors and destructors named with their template arguments
# ("~endpoint<connection,config>()") are no longer valid declarations in C++20. Every other header
# is taken from the system unchanged.
#
# cmake -DSOURCE_DIR=<folder holding websocketpp/> -DOVERLAY_DIR=<overlay> -P PatchWebSocketpp.cmake

function(_patch relative)
	file(READ "${SOURCE_DIR}/websocketpp/${relative}" _text)
	set(_args ${ARGN})
	list(LENGTH _args _count)
	math(EXPR _last "${_count} - 1")
	foreach(i RANGE 0 ${_last} 2)
		math(EXPR j "${i} + 1")
		list(GET _args ${i} _from)
		list(GET _args ${j} _to)
		string(FIND "${_text}" "${_from}" _at)
		if(_at EQUAL -1)
			message(FATAL_ERROR "websocketpp/${relative} does not hold \"${_from}\": not the 0.8.2 headers this patch is for")
		endif()
		string(REPLACE "${_from}" "${_to}" _text "${_text}")
	endforeach()
	file(WRITE "${OVERLAY_DIR}/websocketpp/${relative}" "${_text}")
endfunction()

_patch(endpoint.hpp "~endpoint<connection,config>()" "~endpoint()")
_patch(roles/server_endpoint.hpp
	"~server<config>()" "~server()"
	"    server<config>(server<config>" "    server(server<config>")
_patch(logger/basic.hpp
	"~basic<concurrency,names>()" "~basic()"
	"    basic<concurrency,names>(" "    basic(")
