# The hand-written peer talks to the configured renderer's own API: each build compiles its side.
target_sources(${BENCH_TARGET} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/RenderQueuePeer/${ZELK2_RENDERER}.cpp)
